"""Another program saves the file while a command puts its new text in place, on file systems
that cannot exchange two names (bindfs, exFAT, sshfs): whatever the moment, the other program's
last save is never lost. After the command the file holds that save, or its encryption where the
command read that very save; a command that replaced it does not report success. On exFAT, whose
times are whole seconds, the same for a program that writes the file in place within the second
of its last change."""

import collections
import os
import random
import re
import subprocess
import sys
import time

from coding import decrypt, encrypted
from faultkit import (FaultCase, describe, kept_as_before, lines_of, needs_root, save_by_rename,
                      snapshot)

NAME, BACKUP = "notes.txt", "notes.bak"
ORIGINAL = lines_of(1024)
OLDER_BACKUP = b"an older backup\n"
MOUNTS = {
    "bindfs": lambda case: case.mount_bindfs("bindfs")[0],
    "exFAT": lambda case: case.mount_exfat("exfat"),
    "sshfs": lambda case: case.mount_sshfs("sshfs")[0],
}
# Every call that puts a file under a name.
NAMING = "rename,renameat,renameat2,link,linkat"


def save(number):
    """The text of the other program's save `number`: each one different, all of one length."""
    return b"save %04d by another program\r\n" % number


def what(data):
    """What a file holds, in words."""
    if data is None:
        return "nothing"
    for former in (ORIGINAL, RacingSaveTest.ORIGINAL):
        if data in (former, encrypted(former)):
            return "the former text" + (", encrypted" if data != former else "")
    for text, words in ((data, "{}"), (decrypt(data), "{}, encrypted")):
        if found := re.fullmatch(rb"save (\d{4}) by another program\r\n", text):
            return words.format(f"save {int(found[1])}")
    return describe((0, data))


class SavedMeanwhileCase(FaultCase):
    def prepare(self, mount, folder_name, backed_up):
        folder = os.path.join(mount, folder_name)
        os.mkdir(folder)
        self.write(os.path.join(folder, NAME), ORIGINAL)
        if backed_up:
            self.write(os.path.join(folder, BACKUP), OLDER_BACKUP)
        return folder

    def assertLastSaveKept(self, folder, backed_up, last, code, err):
        """The file holds the last save `last`, or its encryption after a success; the backup is
        the older one, or the text the file held when it was encrypted, or none where the
        command failed; nothing else is left."""
        entries = snapshot(folder)
        file = entries.pop(NAME, (None, None))[1]
        backup = entries.pop(BACKUP, (None, None))[1]
        self.assertEqual(entries, {}, "left in the folder")
        outcomes = {last: "the last save", encrypted(last): "the last save, encrypted"}
        if file not in outcomes:
            self.fail(f"the file holds {what(file)} after exit {code} {err!r}: {what(last)} is "
                      "lost")
        if backed_up:
            self.assertEqual(what(backup), what(OLDER_BACKUP), "the backup")
        if file == encrypted(last):
            self.assertEqual(code, 0, err)
            if not backed_up:
                self.assertEqual(what(backup), what(last), "the backup")
        elif code != 0:
            self.assertEqual(err, kept_as_before("encrypt", NAME))
            if not backed_up:
                self.assertIsNone(backup, "a backup of a failed command")
        return outcomes[file]

    def at_each_step(self, mount, name, calls, seconds, act, backed_up=True):
        """Encrypt again and again in fresh folders on `mount`, with every call of `calls` held
        for `seconds`: in the k-th run `act(path, k)` comes during the k-th hold (at_each_hold),
        and answers the text the file should hold afterwards."""
        folder = {}

        def start(step, attempt, wrapper):
            folder["now"] = self.prepare(mount, f"{name} {step} {attempt}", backed_up)
            return self.start_command("encrypt", NAME, folder["now"], stderr=subprocess.PIPE,
                                      wrapper=wrapper)

        self.at_each_hold(
            calls, seconds, start, lambda step: act(os.path.join(folder["now"], NAME), step),
            lambda text, code, err: self.assertLastSaveKept(folder["now"], backed_up, text,
                                                            code, err))


@needs_root
class SaveDuringHeldCallTest(SavedMeanwhileCase):
    """Every call of the command that puts a file under a name (rename, link and their kin) is
    held for a moment by strace; the other program saves the file by rename during one hold per
    run, so that over the runs a save lands just before each such step, the one that puts the
    new text in place among them."""

    def test_the_last_save_is_kept(self):
        self.need("strace")
        for fs, mount_on in MOUNTS.items():
            with self.subTest(fs):
                mount = mount_on(self)
                for backed_up in (False, True):
                    with self.subTest(fs, backed_up=backed_up):
                        self.at_each_step(mount, f"backed up {backed_up}", NAMING, 0.3,
                                          self.save_by_rename, backed_up)

    @staticmethod
    def save_by_rename(path, step):
        save_by_rename(path, save(step))
        return save(step)


@needs_root
class RacingSaveTest(SavedMeanwhileCase):
    """One save by rename at a random moment of the command, with no call held, runs after runs
    on each file system: the moments are spread over the time the command takes from when it
    holds its lock to its end."""

    RUNS = 10
    ORIGINAL = lines_of(65536)  # 4 MiB

    def test_a_save_at_any_moment_is_kept(self):
        for fs, mount_on in MOUNTS.items():
            with self.subTest(fs):
                mount = mount_on(self)
                outcomes = collections.Counter()
                duration = self.duration(mount)
                for run in range(self.RUNS):
                    moment = random.uniform(0, duration)
                    with self.subTest(fs, run=run, moment=f"{moment:.4f}s"):
                        outcomes[self.check(mount, run, moment)] += 1
                print(f"\n{fs}: encrypt took {duration:.3f}s from its lock; (exit, file) after "
                      f"{self.RUNS} saves: {dict(outcomes)}", file=sys.stderr)

    def started(self, folder):
        process = self.start_command("encrypt", NAME, folder, stderr=subprocess.PIPE)
        self.addCleanup(process.kill)
        self.wait_inside(process, folder)
        return process

    def duration(self, mount):
        folder = self.prepare(mount, "probe", True)
        self.write(os.path.join(folder, NAME), self.ORIGINAL)
        process = self.started(folder)
        start = time.monotonic()
        self.assertEqual(process.communicate(timeout=120)[1], b"")
        self.assertEqual(process.returncode, 0)
        return time.monotonic() - start

    def check(self, mount, run, moment):
        folder = self.prepare(mount, f"run {run}", True)
        self.write(os.path.join(folder, NAME), self.ORIGINAL)
        process = self.started(folder)
        time.sleep(moment)  # when the save comes, not a wait for anything
        save_by_rename(os.path.join(folder, NAME), save(run))
        _, err = process.communicate(timeout=120)
        return (process.returncode,
                self.assertLastSaveKept(folder, True, save(run), process.returncode,
                                        err.decode()))


@needs_root
class WrittenInPlaceTest(SavedMeanwhileCase):
    """On exFAT a program writes the file in place (open, the same number of bytes, close) and
    its size and time stay as they were: exFAT keeps whole seconds, so a write within the second
    of the file's last change leaves it so, and so does a program that keeps a file's time (as
    `touch -r` or `rsync --inplace` do), which is what this one does, so that the runs do not
    depend on the clock. Every call that syncs a file is held for a moment, and the write comes
    during one hold per run, so that over the runs one lands just before each sync."""

    def test_a_write_in_place_is_never_lost(self):
        self.need("strace")
        mount = self.mount_exfat("exfat")
        self.at_each_step(mount, "in place", "fsync,fdatasync", 0.2, self.write_in_place)

    def prepare(self, mount, folder_name, backed_up):
        folder = super().prepare(mount, folder_name, backed_up)
        self.write(os.path.join(folder, NAME), save(9999))
        return folder

    @staticmethod
    def write_in_place(path, step):
        before = os.stat(path)
        with open(path, "r+b") as f:
            f.write(save(step))
        os.utime(path, ns=(before.st_atime_ns, before.st_mtime_ns))
        after = os.stat(path)
        unchanged = (after.st_size, after.st_mtime_ns) == (before.st_size, before.st_mtime_ns)
        return save(step) if unchanged else None
