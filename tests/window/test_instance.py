"""A single running copy, whatever lies at the lock's place and whatever the runtime folder is:
only a running copy stops a start, and a second start says nothing, even where Qt would warn. A
second start brings the running copy's window to the front, with the keyboard, with and without
a window manager; its socket takes that one request and nothing else."""
import fcntl
import os
import pwd
import shlex
import signal
import socket
import stat
import subprocess
import unittest
from pathlib import Path

from window_places import ENCRYPT, text_columns
from xsession import (MESSAGE_TITLE, PROGRAM, RECORDER, TIMEOUT, TITLE, WindowTestCase, near,
                      wait_until)

LOCK_NAME = "text-encryptor.lock"
SOCKET_NAME = "text-encryptor.socket"
COVER = (200, 0, 200)  # the covering window's colour


def private_tmp_program(folder):
    """A script that starts the program with the folder `folder/tmp` mounted over /tmp, in a mount
    namespace of its own: copies started through it share that /tmp with each other and with
    nothing else, so what else this user runs cannot reach their lock. `folder` itself, and so
    the runtime folders made in it, stays where it was; the program is opened before the mounts,
    since it may lie under /tmp too. The X server is still reached, through its abstract socket."""
    tmp = os.path.join(folder, "tmp")
    os.makedirs(tmp, exist_ok=True)
    os.chmod(tmp, 0o1777)
    mounts = ""
    inside = os.path.relpath(os.path.realpath(folder), "/tmp")
    if not inside.startswith(".."):
        os.makedirs(os.path.join(tmp, inside))
        mounts = (f"mount --bind {shlex.quote(folder)} {shlex.quote(os.path.join(tmp, inside))}"
                  " && ")
    mounts += f"mount --rbind {shlex.quote(tmp)} /tmp"
    script = os.path.join(folder, "private-tmp-program")
    with open(script, "w") as f:
        f.write("#!/bin/sh\n"
                "exec unshare --mount --propagation private -- sh -c "
                f"{shlex.quote(f'exec 3<{shlex.quote(PROGRAM)} && {mounts} && exec /proc/self/fd/3')}"
                "\n")
    os.chmod(script, 0o755)
    return script, tmp


class SecondStartTest(WindowTestCase):
    def setUp(self):
        super().setUp()
        # Where the runtime folder cannot hold the lock, the lock lies under /tmp, which every
        # copy of this user's shares: these tests' copies get a /tmp of their own.
        self.executable, self.tmp = (private_tmp_program(self.session.folder)
                                     if os.geteuid() == 0 else (None, None))

    def start_copy(self, **kwargs):
        return self.start(executable=self.executable, **kwargs)

    def needs_private_tmp(self):
        if not self.executable:
            self.skipTest("needs root for a /tmp of the test's own")

    def second_start(self, env):
        """Starts another copy and answers how it ended and what it printed."""
        env = {name: value for name, value in {**self.session.env, **env}.items()
               if value is not None}
        run = subprocess.run([self.executable or PROGRAM], env=env, capture_output=True,
                             timeout=TIMEOUT)
        return run.returncode, run.stdout + run.stderr

    def assertStopsASecondStart(self, env):
        self.assertEqual(self.second_start(env), (0, b""))
        self.assertEqual(len(self.session.windows(TITLE)), 1)

    def test_a_second_start_is_silent_without_a_usable_runtime_folder(self):
        self.needs_private_tmp()
        for case, runtime in (("unset", None),
                              ("missing", os.path.join(self.session.folder, "missing"))):
            with self.subTest(case):
                env = {"XDG_RUNTIME_DIR": runtime}
                first = self.start_copy(env=env)
                first.shown()
                self.assertStopsASecondStart(env)
                if runtime is None:
                    # The lock went to a folder of this user's own under /tmp, private to them.
                    status = os.lstat(f"{self.tmp}/text-encryptor-{os.geteuid()}")
                    self.assertTrue(stat.S_ISDIR(status.st_mode))
                    self.assertEqual(status.st_uid, os.geteuid())
                    self.assertEqual(stat.S_IMODE(status.st_mode), 0o700)
                first.kill()
                wait_until(lambda: not self.session.windows(TITLE), "the first copy's window to go")

    def test_nothing_at_the_locks_place_keeps_the_program_from_starting(self):
        self.needs_private_tmp()
        outside = os.path.join(self.session.folder, "outside")
        os.mkdir(outside)
        target = os.path.join(outside, "target")

        def garbage(lock):
            with open(lock, "wb") as f:
                f.write(b"4242\ntext-encryptor\nsomehost\n\xff\x00")

        def link_to_file(lock):
            with open(target, "wb") as f:
                f.write(b"not a lock")
            os.chmod(target, 0o640)
            os.symlink(target, lock)

        def foreign_file_held(lock):
            # Another user's file that anyone may open, locked by a process of theirs.
            entry = pwd.getpwnam("nobody")
            with open(lock, "wb"):
                pass
            os.chown(lock, entry.pw_uid, entry.pw_gid)
            os.chmod(lock, 0o666)
            holder = open(lock, "rb")
            self.addCleanup(holder.close)
            fcntl.flock(holder, fcntl.LOCK_EX | fcntl.LOCK_NB)

        cases = [
            ("empty file", lambda lock: open(lock, "wb").close(), None),
            ("garbage", garbage, None),
            ("folder", os.mkdir, None),
            ("named pipe", os.mkfifo, None),
            ("link to a file", link_to_file, lambda: (Path(target).read_bytes(),
                                                      stat.S_IMODE(os.stat(target).st_mode))),
            ("dangling link", lambda lock: os.symlink(target + "-none", lock),
             lambda: os.path.lexists(target + "-none")),
        ]
        if os.geteuid() == 0:
            cases.append(("another user's locked file", foreign_file_held, None))
        for case, make, untouched in cases:
            with self.subTest(case):
                runtime = self.session.runtime_folder()
                lock = os.path.join(runtime, LOCK_NAME)
                make(lock)
                left = os.lstat(lock)
                before = untouched() if untouched else None

                first = self.start_copy(runtime_folder=runtime)
                first.shown()
                # A running copy still stops the next.
                self.assertStopsASecondStart({"XDG_RUNTIME_DIR": runtime})
                # What was there is still there, and nothing went through a link.
                self.assertEqual(os.lstat(lock).st_ino, left.st_ino)
                self.assertEqual(stat.S_IFMT(os.lstat(lock).st_mode), stat.S_IFMT(left.st_mode))
                if untouched:
                    self.assertEqual(untouched(), before)
                if case == "garbage":
                    self.assertEqual(Path(lock).read_bytes(),
                                     b"4242\ntext-encryptor\nsomehost\n\xff\x00")
                first.kill()
                wait_until(lambda: not self.session.windows(TITLE), "the first copy's window to go")
                if case == "link to a file":
                    os.unlink(target)

    def test_a_killed_copy_leaves_nothing_that_stops_the_next_start(self):
        runtime = self.session.runtime_folder()
        for attempt in range(3):
            copy = self.start_copy(runtime_folder=runtime)
            copy.shown()
            self.assertStopsASecondStart({"XDG_RUNTIME_DIR": runtime})
            copy.process.send_signal(signal.SIGKILL)
            copy.process.wait()
            wait_until(lambda: not self.session.windows(TITLE), "the killed copy's window to go")
        # The lock file itself holds nothing: a lock is the kernel's, not the file's content.
        self.assertEqual(os.path.getsize(os.path.join(runtime, LOCK_NAME)), 0)


class BringToFrontTests:
    """For a session with and one without a window manager."""

    def setUp(self):
        super().setUp()
        self.runtime = self.session.runtime_folder()
        self.program = self.started(runtime_folder=self.runtime)

    def centre(self):
        x, y, width, height = self.program.geometry()
        return x + width // 2, y + height // 2

    def cover(self):
        """Another program's window over the whole screen, which takes the keyboard too."""
        cover = subprocess.Popen([RECORDER], env=self.session.env, stdin=subprocess.PIPE,
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, text=True)
        self.addCleanup(cover.stdin.close)
        self.addCleanup(cover.wait)
        self.addCleanup(cover.kill)
        cover.stdin.write("#%02x%02x%02x\n" % COVER)
        cover.stdin.flush()
        windows = wait_until(lambda: self.session.search("--onlyvisible", "--pid",
                                                         str(cover.pid)), "the covering window")
        wait_until(lambda: near(self.session.screenshot().pixel(*self.centre()), COVER),
                   "the window to be covered")
        # The keyboard goes with it, as when the user clicks another program's window.
        self.session.xdotool("windowfocus", "--sync", windows[0])
        return cover

    def in_front(self):
        return not near(self.session.screenshot().pixel(*self.centre()), COVER)

    def assertHasTheKeyboard(self):
        if self.WINDOW_MANAGER:
            active = self.session.run("xprop", "-root", "_NET_ACTIVE_WINDOW")
            wait_until(lambda: int(self.program.window) == int(self.session.run(
                "xprop", "-root", "_NET_ACTIVE_WINDOW").split()[-1], 16), "the window active: "
                + active)
        layout = self.program.layout()
        self.session.type("front")
        wait_until(lambda: text_columns(self.session.screenshot(), layout) > 20,
                   "the typed text in the name box")

    def second_start(self):
        env = {**self.session.env, "XDG_RUNTIME_DIR": self.runtime}
        run = subprocess.run([PROGRAM], env=env, capture_output=True, timeout=TIMEOUT)
        self.assertEqual((run.returncode, run.stdout + run.stderr), (0, b""))

    def test_a_second_start_brings_the_window_to_the_front(self):
        self.cover()
        self.second_start()
        wait_until(self.in_front, "the window in front")
        self.assertHasTheKeyboard()
        self.assertEqual(self.session.windows(TITLE), [self.program.window])
        # And again, once it has been covered since.
        self.cover()
        self.second_start()
        wait_until(self.in_front, "the window in front again")
        self.assertIsNone(self.program.process.poll())

    def test_a_message_box_open_meanwhile_comes_to_the_front_with_the_keyboard(self):
        self.program.click(ENCRYPT)  # no name: the message
        box = wait_until(lambda: self.session.windows(MESSAGE_TITLE), "the message box")[0]
        x, y, width, height = self.session.geometry(box)
        self.cover()
        wait_until(lambda: near(self.session.screenshot().pixel(x + width // 2, y + 3), COVER),
                   "the box to be covered")
        self.second_start()
        wait_until(lambda: not near(self.session.screenshot().pixel(x + width // 2, y + 3),
                                    COVER), "the box in front")
        self.session.key("Return")
        wait_until(lambda: not self.session.windows(MESSAGE_TITLE), "the box closed by Return")
        self.assertHasTheKeyboard()

    def test_the_socket_is_private_and_takes_nothing_but_its_request(self):
        path = os.path.join(self.runtime, SOCKET_NAME)
        wait_until(lambda: os.path.exists(path), "the socket")
        self.assertTrue(stat.S_ISSOCK(os.lstat(path).st_mode))
        self.assertEqual(stat.S_IMODE(os.stat(self.runtime).st_mode), 0o700)
        self.cover()
        for request in (b"", b"show", b"show\n\n", b"shown\n", b"raise\n", b"\xff" * 4096):
            with self.subTest(request=request):
                with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as client:
                    client.settimeout(TIMEOUT)
                    client.connect(path)
                    client.sendall(request)
                    client.shutdown(socket.SHUT_WR)
                    # The copy has read what it was sent once it lets the connection go.
                    try:
                        while client.recv(4096):
                            pass
                    except ConnectionResetError:
                        pass
                self.assertFalse(self.in_front())
        self.assertIsNone(self.program.process.poll())
        # A copy whose runtime folder others may enter makes no socket there.
        shared = self.session.runtime_folder()
        os.chmod(shared, 0o755)
        other = self.start(runtime_folder=shared)
        wait_until(lambda: len(self.session.windows(TITLE)) == 2, "the other copy's window")
        self.assertTrue(os.path.exists(os.path.join(shared, LOCK_NAME)))
        self.assertFalse(os.path.exists(os.path.join(shared, SOCKET_NAME)))
        self.assertIsNone(other.process.poll())


class BringToFrontWithoutWindowManagerTest(BringToFrontTests, WindowTestCase):
    pass


class BringToFrontUnderOpenboxTest(BringToFrontTests, WindowTestCase):
    WINDOW_MANAGER = True


if __name__ == "__main__":
    unittest.main()
