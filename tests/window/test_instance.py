"""A single running copy, whatever lies at the lock's place and whatever the runtime folder is:
only a running copy stops a start, and a second start says nothing, even where Qt would warn."""
import fcntl
import os
import pwd
import shlex
import signal
import stat
import subprocess
import unittest
from pathlib import Path

from xsession import PROGRAM, TIMEOUT, TITLE, WindowTestCase, wait_until

LOCK_NAME = "text-encryptor.lock"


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


if __name__ == "__main__":
    unittest.main()
