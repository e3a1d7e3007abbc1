"""What the fault tests share: runs of the encrypt and decrypt commands, a scratch folder with its
mounts, and a byte-for-byte picture of a folder. What the commands should make of a file is in
tests/support/coding.py."""

import errno
import grp
import importlib.util
import os
import pwd
import re
import shutil
import socket
import stat
import subprocess
import sys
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


def group(name):
    """The gid of the group `name`, made the first time it is asked for (it stays, as the account
    does)."""
    try:
        return grp.getgrnam(name).gr_gid
    except KeyError:
        made = subprocess.run(["groupadd", "--system", name], stdout=subprocess.DEVNULL,
                              stderr=subprocess.PIPE)
        # 9: made meanwhile by another test
        if made.returncode not in (0, 9):
            raise RuntimeError(f"groupadd: {made.stderr.decode()}")
        return grp.getgrnam(name).gr_gid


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


class Failure:
    """The message of a failed command whose first line is `head` and whose further lines, the
    reason among them, may be any the program gives (where its words are not settled yet); with
    `line`, one of the further lines must be that, or match it where it is a pattern."""

    def __init__(self, head, line=None):
        self.head = head
        self.line = line

    def __eq__(self, other):
        if not isinstance(other, str):
            return NotImplemented
        first, _, rest = other.partition("\n")
        return first == self.head and rest.endswith("\n") and rest.strip() != "" and \
            (self.line is None or any(
                re.fullmatch(self.line, line) if isinstance(self.line, re.Pattern)
                else line == self.line for line in rest.split("\n")))

    __hash__ = None

    def __repr__(self):
        line = self.line.pattern if isinstance(self.line, re.Pattern) else self.line
        return repr(self.head + "\n" + (line or "<what failed>") + "\n...")


def kept_as_before(command, name, line=None):
    """The message of a command that failed and left the file as it was, as Failure matches it."""
    verb = {"encrypt": "加密", "decrypt": "解密"}[command]
    return Failure(f"{verb}失败，文件“{name}”保持原样。", line)


def failure_message(command, name, what, path, error):
    """The message of a command that failed after its checks; `what` is the step that failed."""
    steps = {"copy": "无法创建备份文件“{}”。", "link": "无法创建备份文件“{}”：不能为原文件建立这个名字。",
             "open": "无法打开文件“{}”。", "write": "无法写入文件“{}”。", "save": "无法保存文件“{}”。",
             "keeps names": "文件“{}”所在的文件夹只允许添加、不允许移走文件，文件无法替换。"}
    verb = {"encrypt": "加密", "decrypt": "解密"}[command]
    return Message(f"{verb}失败，文件“{name}”保持原样。\n{steps[what].format(path)}\n原因：", error)


def missing_message(name):
    return name + "文件不存在！\n"


def mounted_at(path):
    """Whether a file system is mounted at `path`, even one shut down, whose mount point a stat
    cannot look at."""
    target = os.path.realpath(path)
    with open("/proc/self/mountinfo") as f:
        for line in f:
            point = re.sub(r"\\([0-7]{3})", lambda m: chr(int(m[1], 8)), line.split()[4])
            if point == target:
                return True
    return False


def save_by_rename(path, data, mode=0o644):
    """Saves `data` as editors do: written to a new file beside `path`, renamed over it, nothing
    synced."""
    with open(path + ".saving", "wb") as f:
        f.write(data)
        os.fchmod(f.fileno(), mode)
    os.replace(path + ".saving", path)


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
        self.images = {}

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

    def at_each_hold(self, calls, seconds, start, act, check, inject=()):
        """Runs a command again and again with every call of `calls` (strace's names) held for
        `seconds`, so that something comes just before each of those steps in turn: in the k-th
        run `act(k)` comes during the k-th hold, until a run holds fewer calls.
        `start(k, attempt, wrapper)` prepares a fresh case and starts the command under
        `wrapper`, answering its process; `act` answers what `check(acted, exit code, stderr)`
        is given once the command has ended, or None where the run is to be made again.
        `inject` is as Holds takes it. Answers how many holds there were."""
        step = attempt = 0
        while True:
            holds = Holds(os.path.join(self.root, f"holds {step} {attempt}.trace"), calls,
                          seconds, inject=inject)
            process = start(step, attempt, holds.wrapper)
            self.addCleanup(process.kill)
            held, acted, landed, during = 0, None, False, None
            while (hold := holds.next_hold(process)) is not None:
                if held == step:
                    # The act begins while the call is still held, not after it (it may end
                    # later: the command may hold the file and keep the act waiting).
                    still = holds.held()
                    landed = still is not None and still[0] + 1 == holds.answered
                    acted = act(step)
                    during = hold.strip()
                held += 1
            _, err = process.communicate(timeout=120)
            if held <= step:
                self.assertGreater(step, 0, "no call was held")
                return step
            if acted is None or not landed:
                attempt += 1
                self.assertLess(attempt, 10, "the act never came while the call was held")
                continue
            said = err.decode()
            with self.subTest(step=step, during=during, exit=process.returncode, said=said):
                check(acted, process.returncode, said)
            step, attempt = step + 1, 0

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

    def need(self, *programs):
        """Skips the test where one of the programs (a name on PATH, or a full path) is missing."""
        for program in programs:
            if not (os.access(program, os.X_OK) if os.path.isabs(program)
                    else shutil.which(program)):
                self.skipTest(f"needs {program}")

    def image(self, name, size):
        """An empty image file of `size` bytes (sparse) at `self.root/name.img`."""
        path = os.path.join(self.root, name + ".img")
        with open(path, "wb") as f:
            f.truncate(size)
        return path

    def mount_image(self, name, kind, size, *options):
        """A fresh file system made by mkfs.KIND (with `options`) in an image file of `size`
        bytes, mounted through a loop device at `self.root/name`, which it answers; mount_again
        unmounts it and mounts what is on the image again."""
        self.need(f"mkfs.{kind}")
        image = self.image(name, size)
        made = subprocess.run([f"mkfs.{kind}", *options, image], capture_output=True, text=True)
        self.assertEqual(made.returncode, 0, f"mkfs.{kind}: {made.stderr}")
        path = self.folder(name)
        self.images[path] = image
        self.mount_again(path, unmount_first=False)
        return path

    def mount_again(self, path, unmount_first=True):
        """Unmounts the image's file system at `path` and mounts it again: what was on the disk
        is what is seen then (the journal replayed)."""
        if unmount_first:
            # A process that has just been killed may still hold it for a moment; and nothing may
            # stay mounted there, so that what is seen next is the file system mounted again.
            wait_for(lambda: not mounted_at(path) or
                     (subprocess.run(["umount", path], capture_output=True).returncode == 0 and
                      not mounted_at(path)),
                     f"{path} to unmount", pause=0.05)
        mounted = subprocess.run(["mount", "-o", "loop", self.images[path], path],
                                 capture_output=True, text=True)
        if mounted.returncode != 0:
            with open("/proc/filesystems") as f:
                known = {line.split()[-1] for line in f if line.strip()}
            kind = subprocess.run(["blkid", "-o", "value", "-s", "TYPE", self.images[path]],
                                  capture_output=True, text=True).stdout.strip()
            if kind and kind not in known:
                self.skipTest(f"the kernel has no {kind}")
            self.fail(f"mount: {mounted.stderr}")
        self.addCleanup(self.unmount, path)

    def mount_xfs(self, name, size=2**30):
        return self.mount_image(name, "xfs", size, "-q", "-f")

    def mount_btrfs(self, name, size=128 * 2**20):
        """btrfs needs about 114 MiB at least."""
        return self.mount_image(name, "btrfs", size, "-q", "-f")

    def mount_exfat(self, name, size=64 * 2**20):
        """exFAT on a loop device through exfat-fuse, as a USB stick is mounted: no exchange of
        names, no hard links, no unnamed files, whole seconds, names equal regardless of case
        (under two inode numbers)."""
        self.need("mkfs.exfat", "mount.exfat-fuse", "losetup")
        image = self.image(name, size)
        subprocess.run(["mkfs.exfat", image], check=True, stdout=subprocess.DEVNULL)
        device = subprocess.run(["losetup", "--find", "--show", image], check=True,
                                capture_output=True, text=True).stdout.strip()
        # Runs after the unmount: a device still held by the ending driver is let go when it
        # closes.
        self.addCleanup(subprocess.run, ["losetup", "--detach", device])
        path = self.folder(name)
        subprocess.run(["mount.exfat-fuse", device, path], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(self.unmount, path)
        return path

    SFTP_SERVER = "/usr/lib/openssh/sftp-server"

    def mount_sshfs(self, name, *options):
        """sshfs (without use_ino, as users mount it) of a fresh folder at `self.root/name`,
        talking to a local sftp-server over a socket pair: no network, no ssh daemon. Answers
        the mount and the folder beneath it."""
        self.need("sshfs", self.SFTP_SERVER)
        beneath = self.folder(name + ".beneath")
        path = self.folder(name)
        ours, theirs = socket.socketpair()
        with ours, theirs:
            server = subprocess.Popen([self.SFTP_SERVER], stdin=theirs, stdout=theirs)
            client = subprocess.Popen(["sshfs", "-f", "-o", "passive", *options, ":" + beneath,
                                       path], stdin=ours, stdout=ours)
        self.addCleanup(server.wait, timeout=60)
        self.addCleanup(client.wait, timeout=60)
        self.addCleanup(self.unmount, path)
        wait_for(lambda: os.path.ismount(path) or client.poll() is not None, "sshfs to mount")
        self.assertTrue(os.path.ismount(path), f"sshfs ended with {client.returncode}")
        return path, beneath

    MISBEHAVING_FS = os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                  "misbehaving_fs.py")

    def mount_misbehaving(self, name, *misbehaviour):
        """The tests' own FUSE file system (misbehaving_fs.py) over a fresh folder at
        `self.root/name`, misbehaving as its options say. Answers the mount and the folder
        beneath it."""
        # Debian's name for fusepy's module.
        if not importlib.util.find_spec("fusepy") and not importlib.util.find_spec("fuse"):
            self.skipTest("needs python3-fusepy")
        beneath = self.folder(name + ".beneath")
        path = self.folder(name)
        server = subprocess.Popen([sys.executable, self.MISBEHAVING_FS, *misbehaviour, beneath,
                                   path])
        self.addCleanup(server.wait, timeout=60)
        self.addCleanup(self.unmount, path)
        wait_for(lambda: os.path.ismount(path) or server.poll() is not None,
                 "the file system to mount")
        self.assertTrue(os.path.ismount(path), f"misbehaving_fs.py ended with {server.returncode}")
        return path, beneath

    @staticmethod
    def mounted(path):
        """Whether a file system is mounted at `path` (also one that answers every call with an
        error, as a shut-down one does)."""
        with open("/proc/self/mounts") as f:
            points = [re.sub(r"\\([0-7]{3})", lambda code: chr(int(code[1], 8)), line.split()[1])
                      for line in f]
        return os.path.abspath(path) in points

    @classmethod
    def unmount(cls, path):
        if not cls.mounted(path):
            return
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


def traced_by_strace(trace, calls, only=None):
    """The strace command that writes the calls `calls` (strace's names, comma-separated) of a
    program and its threads to the file `trace`; with `only`, only the calls on that path."""
    return ["strace", "-f", "-qq", "-e", "signal=none", "-o", trace, "-e", f"trace={calls}",
            *(["-P", only] if only else [])]


class Holds:
    """The calls `calls` (strace's names, comma-separated) of a command held for `seconds` each
    by strace, at their entry or their exit: strace writes a held call's line up to its result
    only once the hold is over, so the trace tells when one is held. `inject` adds strace's
    injections for other calls (which are traced too, as strace injects only into calls it
    traces). `when` holds only those calls strace's counting picks (`3`, `2+`), `only` those
    on that path."""

    def __init__(self, trace, calls, seconds, at="enter", inject=(), when=None, only=None):
        self.trace = trace
        self.calls = set(calls.split(","))
        traced = set(self.calls)
        for injection in inject:
            traced |= set(injection.split(":", 1)[0].split(","))
        open(trace, "wb").close()
        self.wrapper = traced_by_strace(trace, ",".join(sorted(traced)), only) + [
            "-e", f"inject={calls}:delay_{at}={int(seconds * 1e6)}"
            + (f":when={when}" if when else "")]
        for injection in inject:
            self.wrapper += ["-e", f"inject={injection}"]
        # The one call held is the when-th line; the calls before it pass, each written out as
        # it comes.
        self.only_line = int(when) if str(when).isdigit() and not inject else None
        self.answered = 0  # where in the trace the next hold is looked for

    def held(self):
        """(where its line starts, the line so far) of the call held now, or None."""
        with open(self.trace, "rb") as f:
            text = f.read()
        start = text.rfind(b"\n") + 1
        line = text[start:].decode(errors="replace")
        # With -f each line starts with the pid.
        name = line.lstrip("0123456789 ").split("(", 1)[0]
        if self.only_line and text.count(b"\n", 0, start) != self.only_line - 1:
            return None
        return (start, line) if name in self.calls else None

    def next_hold(self, process):
        """Waits until a call not answered before is held and answers its line so far, or None
        once the command (the strace `process`) has ended."""
        def hold_or_end():
            hold = self.held()
            if hold and hold[0] >= self.answered:
                return hold
            return process.poll() is not None and "ended"
        found = wait_for(hold_or_end, f"a call of {sorted(self.calls)} held, or the end")
        if found == "ended":
            return None
        self.answered = found[0] + 1
        return found[1]
