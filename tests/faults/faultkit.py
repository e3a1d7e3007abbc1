"""What the fault tests share: runs of the encrypt and decrypt commands, a scratch folder with its
mounts, and a byte-for-byte picture of a folder. What the commands should make of a file is in
tests/support/coding.py."""

import errno
import os
import pwd
import shutil
import stat
import subprocess
import tempfile
import unittest

import waiting

# Set by run.py from the build.
COMMAND_BENCH = None


def lines_of(count, width=63):
    """`count` different lines of `width` characters, each ended by LF."""
    return b"".join(b"%0*d\n" % (width, i) for i in range(count))


def nobody():
    try:
        entry = pwd.getpwnam("nobody")
        return entry.pw_uid, entry.pw_gid
    except KeyError:
        return 65534, 65534


OTHER_ACCOUNT = "text-encryptor-faults"


def other_user():
    """The uid and gid of a second unprivileged account, made the first time it is asked for (the
    account stays, so that tests running at once share it)."""
    try:
        entry = pwd.getpwnam(OTHER_ACCOUNT)
    except KeyError:
        made = subprocess.run(["useradd", "--system", "--no-create-home", "--user-group",
                               "--shell", "/usr/sbin/nologin", OTHER_ACCOUNT],
                              stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        # 9: made meanwhile by another test
        if made.returncode not in (0, 9):
            raise RuntimeError(f"useradd: {made.stderr.decode()}")
        entry = pwd.getpwnam(OTHER_ACCOUNT)
    return entry.pw_uid, entry.pw_gid


def wait_for(condition, what, timeout=60.0, pause=0.001):
    """Polls until condition() answers something true, and answers it: often, as the moments
    waited for can be short, and long, for a loaded machine."""
    return waiting.wait_until(condition, what, timeout, pause)


def read(path):
    with open(path, errors="replace") as f:
        return f.read()


def started_program(wrapper):
    """The pid of command-bench once the process `wrapper` (strace) has started it; strace first
    starts short-lived children of its own."""
    def child():
        for pid in read(f"/proc/{wrapper.pid}/task/{wrapper.pid}/children").split():
            try:
                if os.readlink(f"/proc/{pid}/exe") == COMMAND_BENCH:
                    return int(pid)
            except FileNotFoundError:
                pass
        return None
    return wait_for(child, "command-bench to start")


def stopped(pid):
    """Whether every thread of `pid` is stopped (by a signal or its tracer)."""
    states = []
    for task in os.listdir(f"/proc/{pid}/task"):
        with open(f"/proc/{pid}/task/{task}/stat") as f:
            states.append(f.read().rsplit(")", 1)[1].split()[0])
    return all(state in ("T", "t") for state in states)


def holds_lock(pid, path):
    """Whether `pid` holds a lock on the file or folder `path`."""
    inode = os.stat(path).st_ino
    with open("/proc/locks") as f:
        for line in f:
            fields = line.split()
            if "->" not in fields and fields[4] == str(pid) and \
                    fields[5].rsplit(":", 1)[1] == str(inode):
                return True
    return False


def is_root():
    return os.geteuid() == 0


needs_root = unittest.skipUnless(
    is_root(), "needs root: mounts file systems and runs commands as an unprivileged user")


class Run:
    """How a command ended: its exit code and what it wrote to stderr."""

    def __init__(self, code, err):
        self.code = code
        self.err = err

    def __repr__(self):
        return f"exit {self.code}, stderr {self.err!r}"


# The program's reason for a few errors these tests cause, word for word; any other reason is
# checked to be the program's own words (in Chinese whatever the locale), not an error's name or
# the C library's text.
REASONS = {errno.ENOSPC: "磁盘空间不足", errno.EACCES: "没有权限", errno.EEXIST: "同名的文件已存在"}


class Message:
    """The message of a failed command, equal to the text the program wrote when that text says
    the same, with its reason matched as REASONS says."""

    def __init__(self, head, error):
        self.head = head
        self.error = error

    def __eq__(self, other):
        if not isinstance(other, str):
            return NotImplemented
        if not other.startswith(self.head) or not other.endswith("\n"):
            return False
        reason = other[len(self.head):-1]
        if self.error in REASONS:
            return reason == REASONS[self.error]
        return reason != "" and all(ord(c) > 0x7f for c in reason)

    __hash__ = None

    def __repr__(self):
        return repr(self.head + REASONS.get(self.error, "<a reason in Chinese>") + "\n")


def failure_message(command, name, what, path, error):
    """The message of a command that failed after its checks; `what` is the step that failed."""
    steps = {"copy": "无法创建备份文件“{}”。", "link": "无法创建备份文件“{}”：不能为原文件建立这个名字。",
             "open": "无法打开文件“{}”。", "write": "无法写入文件“{}”。", "save": "无法保存文件“{}”。",
             "keeps names": "文件“{}”所在的文件夹只允许添加、不允许移走文件，文件无法替换。"}
    verb = {"encrypt": "加密", "decrypt": "解密"}[command]
    return Message(f"{verb}失败，文件“{name}”保持原样。\n{steps[what].format(path)}\n原因：", error)


def missing_message(name):
    return name + "文件不存在！\n"


def snapshot(folder):
    """Everything in `folder`, by name: a regular file as (permission bits, bytes), anything else
    by its kind."""
    picture = {}
    for name in os.listdir(folder):
        path = os.path.join(folder, name)
        status = os.lstat(path)
        if stat.S_ISREG(status.st_mode):
            with open(path, "rb") as f:
                picture[name] = (stat.S_IMODE(status.st_mode), f.read())
        elif stat.S_ISLNK(status.st_mode):
            picture[name] = ("link", os.readlink(path))
        elif stat.S_ISDIR(status.st_mode):
            picture[name] = "folder"
        elif stat.S_ISFIFO(status.st_mode):
            picture[name] = "pipe"
        else:
            picture[name] = "device"
    return picture


class FaultCase(unittest.TestCase):
    """A test with its own scratch folder `self.root`, removed afterwards with every mount in it."""

    def setUp(self):
        super().setUp()
        self.root = tempfile.mkdtemp(prefix="text-encryptor-faults-")
        self.addCleanup(shutil.rmtree, self.root, ignore_errors=True)
        os.chmod(self.root, 0o755)  # the unprivileged user works in here too
        # The commands' own temporary folder (and so their single-instance lock) is private to
        # this test, for root and the unprivileged user alike.
        self.tmp = self.folder("tmp", 0o1777)
        self.home = self.folder("home", 0o1777)

    def folder(self, name, mode=0o755):
        path = os.path.join(self.root, name)
        os.mkdir(path)
        os.chmod(path, mode)
        return path

    def write(self, path, data, mode=0o644):
        with open(path, "wb") as f:
            f.write(data)
        os.chmod(path, mode)

    def start_command(self, command, name, cwd, as_nobody=False, stderr=subprocess.DEVNULL,
                      user=None, tmp=None, wrapper=()):
        """Starts command-bench's encrypt or decrypt on `name` (text or bytes) from the folder
        `cwd`, as nobody or as `user` (uid, gid), with its own temporary folder `tmp` where other
        commands run at the same time, under the program `wrapper` (a list) if given."""
        argv = [*wrapper, COMMAND_BENCH, command, name]
        if as_nobody:
            user = nobody()
        if user:
            uid, gid = user
            argv = ["setpriv", f"--reuid={uid}", f"--regid={gid}", "--clear-groups"] + argv
        env = dict(os.environ, LC_ALL="C.UTF-8", QT_QPA_PLATFORM="offscreen",
                   TMPDIR=tmp or self.tmp, HOME=self.home)
        return subprocess.Popen(argv, cwd=cwd, env=env, stdout=subprocess.DEVNULL, stderr=stderr)

    def run_command(self, command, name, cwd, as_nobody=False, timeout=120, user=None,
                    wrapper=()):
        """Runs the command to its end; a command still running after `timeout` fails the test."""
        process = self.start_command(command, name, cwd, as_nobody, stderr=subprocess.PIPE,
                                     user=user, wrapper=wrapper)
        try:
            _, err = process.communicate(timeout=timeout)
        except subprocess.TimeoutExpired:
            process.kill()
            process.communicate()
            self.fail(f"{command} {name!r} still running after {timeout}s")
        return Run(process.returncode, err.decode("utf-8", "replace"))

    def wait_inside(self, process, folder, pid=None):
        """Waits until the command started as `process` (or, under a wrapper, the program `pid`)
        holds its lock on `folder`, which it takes first: it is past its start, at its work."""
        pid = pid or process.pid
        wait_for(lambda: holds_lock(pid, folder) or process.poll() is not None,
                 f"the command to lock {folder}")
        self.assertIsNone(process.poll(), "the command ended before its lock was seen")

    def mount_tmpfs(self, name, size, mode=0o755):
        """A fresh tmpfs of `size` bytes at `self.root/name`, unmounted after the test."""
        path = self.folder(name)
        subprocess.run(["mount", "-t", "tmpfs", "-o", f"size={size},mode={mode:o}",
                        "text-encryptor-faults", path], check=True)
        self.addCleanup(self.unmount, path)
        return path

    def mount_ext4(self, name, size=32 * 2**20):
        """A fresh ext4 file system of `size` bytes in an image file, at `self.root/name`."""
        image = os.path.join(self.root, name + ".img")
        with open(image, "wb") as f:
            f.truncate(size)
        subprocess.run(["mkfs.ext4", "-q", "-F", image], check=True)
        path = self.folder(name)
        subprocess.run(["mount", "-o", "loop", image, path], check=True)
        self.addCleanup(self.unmount, path)
        return path

    def mount_bindfs(self, name, *options):
        """A FUSE mount (bindfs) of a fresh folder at `self.root/name`: no unnamed temporary files,
        no exchange of names. Answers the mount and the folder beneath it."""
        beneath = self.folder(name + ".beneath")
        path = self.folder(name)
        subprocess.run(["bindfs", *options, beneath, path], check=True)
        self.addCleanup(self.unmount, path)
        return path, beneath

    @staticmethod
    def unmount(path):
        if subprocess.run(["umount", path]).returncode != 0:
            subprocess.run(["umount", "-l", path])

    @staticmethod
    def remount_read_only(path):
        subprocess.run(["mount", "-o", "remount,ro", path], check=True)

    def assertFolder(self, folder, expected):
        """`folder` holds exactly `expected` (a snapshot): nothing changed, nothing left over."""
        actual = snapshot(folder)
        self.assertEqual(sorted(actual), sorted(expected), f"names in {folder}")
        for name, want in expected.items():
            if actual[name] != want:
                self.fail(f"{name} in {folder}: {describe(actual[name])}, "
                          f"expected {describe(want)}")


def describe(entry):
    """A short description of a snapshot entry, so that a mismatch does not print megabytes."""
    if isinstance(entry, tuple) and isinstance(entry[1], bytes):
        mode, data = entry
        shown = data[:40] + (b"..." if len(data) > 40 else b"")
        return f"mode {mode:o}, {len(data)} bytes {shown!r}"
    return repr(entry)
