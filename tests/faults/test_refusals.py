"""Failures after the checks: a full disk, a read-only file system, a user who may not write, a
file that changes under the command. Each ends with the window's message and exit 1, and the
folder holds exactly what it held: the file as it was, and no backup or temporary file left."""

import errno
import glob
import os
import subprocess
import time

from coding import assembled, encrypted
from faultkit import (FaultCase, failure_message, lines_of, missing_message, needs_root, nobody,
                      save_by_rename, snapshot)

NAME, BACKUP = "notes.txt", "notes.bak"
ORIGINAL = lines_of(16384)  # 1 MiB of 64-byte lines; encrypt adds 16 KiB of CRs
MiB, KiB = 2**20, 2**10


def given(command):
    """The file a command is given: a plain text to encrypt, what encrypt wrote to decrypt."""
    return ORIGINAL if command == "encrypt" else encrypted(ORIGINAL)


class RefusalCase(FaultCase):
    def assertRefused(self, folder, command, step, path, error, as_nobody=False):
        """`command` fails at `step` on `path` with `error`, and `folder` stays as it was."""
        before = snapshot(folder)
        run = self.run_command(command, NAME, folder, as_nobody=as_nobody)
        expected = failure_message(command, NAME, step, path, error)
        self.assertEqual((run.code, run.err), (1, expected))
        self.assertFolder(folder, before)


@needs_root
class DiskFullTest(RefusalCase):
    CASES = [
        # command, tmpfs size, the file has a second name, the step that fails, on which file
        # The backup is a second name of the file and needs no room; the rewrite does not fit.
        ("encrypt", 1 * MiB + 512 * KiB, False, "write", NAME),
        # A file with a second name is backed up by a copy: the copy fits, the rewrite not.
        ("encrypt", 2 * MiB + 512 * KiB, True, "write", NAME),
        ("encrypt", 1 * MiB + 512 * KiB, True, "copy", BACKUP),  # not even the copy fits
        ("decrypt", 1 * MiB + 512 * KiB, False, "write", NAME),
    ]

    def test_a_full_disk_changes_nothing(self):
        for number, (command, size, second_name, step, path) in enumerate(self.CASES):
            with self.subTest(command=command, size=size, second_name=second_name):
                disk = self.mount_tmpfs(f"disk{number}", size)
                self.write(os.path.join(disk, NAME), given(command))
                if second_name:
                    os.link(os.path.join(disk, NAME), os.path.join(disk, "other.txt"))
                self.assertRefused(disk, command, step, path, errno.ENOSPC)

    def test_room_for_the_rewrite_is_enough_for_the_first_encrypt(self):
        # The file and its rewrite fit, a copy of it as well would not.
        disk = self.mount_tmpfs("disk", 2 * MiB + 512 * KiB)
        self.write(os.path.join(disk, NAME), ORIGINAL)
        run = self.run_command("encrypt", NAME, disk)
        self.assertEqual(run.code, 0, run)
        self.assertFolder(disk, {NAME: (0o644, encrypted(ORIGINAL)), BACKUP: (0o644, ORIGINAL)})


@needs_root
class ReadOnlyFileSystemTest(RefusalCase):
    CASES = [
        # command, backup there beforehand, the step that fails, on which file: the file is
        # opened for rewriting before anything is made
        ("encrypt", False, "open", NAME),
        ("encrypt", True, "open", NAME),
        ("decrypt", False, "open", NAME),
    ]

    def test_a_read_only_file_system_changes_nothing(self):
        for number, (command, backed_up, step, path) in enumerate(self.CASES):
            with self.subTest(command=command, backed_up=backed_up):
                disk = self.mount_tmpfs(f"disk{number}", 8 * MiB)
                self.write(os.path.join(disk, NAME), given(command))
                if backed_up:
                    self.write(os.path.join(disk, BACKUP), b"older backup\n")
                self.remount_read_only(disk)
                self.assertRefused(disk, command, step, path, errno.EROFS)


@needs_root
class UnprivilegedUserTest(RefusalCase):
    """Files and folders belong to root; the commands run as nobody."""

    CASES = [
        # what, command, file mode, folder mode, backup there beforehand, failing step, its file,
        # the system's reason
        ("read-only file", "encrypt", 0o444, 0o777, False, "open", NAME, errno.EACCES),
        ("read-only file", "decrypt", 0o444, 0o777, False, "open", NAME, errno.EACCES),
        ("unreadable file", "encrypt", 0o200, 0o777, False, "open", NAME, errno.EACCES),
        ("unreadable file", "decrypt", 0o200, 0o777, False, "open", NAME, errno.EACCES),
        ("folder refuses the backup", "encrypt", 0o666, 0o755, False, "copy", BACKUP,
         errno.EACCES),
    ]

    def test_what_the_user_may_not_write_stays_as_it_was(self):
        for number, (what, command, file_mode, folder_mode, backed_up, step, path,
                     error) in enumerate(self.CASES):
            with self.subTest(what, command=command):
                folder = self.folder(f"folder{number}", folder_mode)
                self.write(os.path.join(folder, NAME), given(command), file_mode)
                if backed_up:
                    self.write(os.path.join(folder, BACKUP), b"older backup\n")
                self.assertRefused(folder, command, step, path, error, as_nobody=True)

    def test_a_file_that_may_be_written_but_not_replaced_gets_the_text_written_in_place(self):
        # A folder that refuses new files; and another user's file in a sticky folder, which may
        # be written but not replaced.
        for folder_mode in 0o755, 0o1777:
            for command, result in [("encrypt", encrypted(ORIGINAL)),
                                    ("decrypt", assembled(ORIGINAL))]:
                with self.subTest(command=command, folder_mode=oct(folder_mode)):
                    self.assert_written_in_place(command, result, folder_mode)

    def assert_written_in_place(self, command, result, folder_mode):
        folder = self.folder(f"{command}{folder_mode:o}", folder_mode)
        self.write(os.path.join(folder, NAME), given(command), 0o666)
        self.write(os.path.join(folder, BACKUP), b"older backup\n")
        inode = os.stat(os.path.join(folder, NAME)).st_ino
        run = self.run_command(command, NAME, folder, as_nobody=True)
        self.assertEqual(run.code, 0, run)
        self.assertFolder(folder, {NAME: (0o666, result), BACKUP: (0o644, b"older backup\n")})
        self.assertEqual(os.stat(os.path.join(folder, NAME)).st_ino, inode)

    def test_another_users_file_keeps_its_owner_and_group(self):
        # A new file would be the user's own, and only root may give a file away: the text goes
        # over the file itself. The backup copy is the user's; its group, not the file's, gets no
        # rights, so that no one reads it who could not read the file.
        folder = self.folder("shared", 0o777)
        path = os.path.join(folder, NAME)
        self.write(path, ORIGINAL, 0o666)
        inode = os.stat(path).st_ino
        run = self.run_command("encrypt", NAME, folder, as_nobody=True)
        self.assertEqual(run.code, 0, run)
        self.assertFolder(folder, {NAME: (0o666, encrypted(ORIGINAL)), BACKUP: (0o606, ORIGINAL)})
        status = os.stat(path)
        self.assertEqual((status.st_ino, status.st_uid, status.st_gid), (inode, 0, 0))
        self.assertEqual(os.stat(os.path.join(folder, BACKUP)).st_uid, nobody()[0])

    def test_in_place_the_space_is_claimed_before_the_first_byte_changes(self):
        # 8-byte lines: encrypt needs 128 KiB more than the file has, the disk has 64 KiB.
        original = lines_of(131072, width=7)
        disk = self.mount_tmpfs("disk", 2 * MiB + 64 * KiB, mode=0o755)
        self.write(os.path.join(disk, NAME), original, 0o666)
        self.write(os.path.join(disk, BACKUP), original)
        self.assertRefused(disk, "encrypt", "write", NAME, errno.ENOSPC, as_nobody=True)


class BackupNameTakenTest(RefusalCase):
    """Something that is not a file holds the backup's name: the backup is never made through it
    or over it, so encrypt stops."""

    TAKERS = [("folder", os.mkdir), ("named pipe", os.mkfifo),
              ("link to nothing", lambda path: os.symlink("elsewhere.txt", path))]

    def test_encrypt_stops_and_changes_nothing(self):
        for what, take in self.TAKERS:
            with self.subTest(what):
                folder = self.folder(what)
                self.write(os.path.join(folder, NAME), ORIGINAL)
                take(os.path.join(folder, BACKUP))
                self.assertRefused(folder, "encrypt", "link", BACKUP, errno.EEXIST)


class NameGoneBeforeTheCommandTest(FaultCase):
    """The name was typed, then the file went away or something else took its place."""

    GONE = [("removed", lambda path: None), ("replaced by a folder", os.mkdir)]

    def test_a_removed_or_replaced_file_gives_the_missing_file_message(self):
        for command in ("encrypt", "decrypt"):
            for what, leave in self.GONE:
                with self.subTest(what, command=command):
                    folder = self.folder(f"{command} {what}")
                    leave(os.path.join(folder, NAME))
                    before = snapshot(folder)
                    run = self.run_command(command, NAME, folder)
                    self.assertEqual((run.code, run.err), (1, missing_message(NAME)))
                    self.assertFolder(folder, before)

    def test_a_file_put_in_its_place_is_the_one_encrypted(self):
        folder = self.folder("work")
        self.write(os.path.join(folder, NAME), b"typed when this was here\n")
        self.write(os.path.join(folder, "other"), ORIGINAL, 0o600)
        os.replace(os.path.join(folder, "other"), os.path.join(folder, NAME))
        run = self.run_command("encrypt", NAME, folder)
        self.assertEqual(run.code, 0, run)
        self.assertFolder(folder, {NAME: (0o600, encrypted(ORIGINAL)), BACKUP: (0o600, ORIGINAL)})


class ChangedDuringTheCommandTest(FaultCase):
    """Another program saves the file while encrypt has it read and is coding it.

    The rewrite checks, before it replaces the file, that the file is still the one it read:
    otherwise the other program's text would be replaced by the encryption of the older text, and
    be in no backup either."""

    OLDER = lines_of(100 * MiB // 64)
    NEWER = b"saved by another program meanwhile\r\n"

    def save_by_rename(self, path):
        save_by_rename(path, self.NEWER)

    def save_in_place(self, path):
        with open(path, "r+b") as f:
            f.write(self.NEWER)
            f.truncate()

    def test_a_file_saved_meanwhile_is_not_replaced(self):
        for what, save in [("saved by rename", self.save_by_rename),
                           ("written in place", self.save_in_place)]:
            with self.subTest(what):
                folder = self.folder(what)
                path = os.path.join(folder, NAME)
                self.write(path, self.OLDER)
                self.write(os.path.join(folder, BACKUP), self.OLDER)
                process = self.start_command("encrypt", NAME, folder, stderr=subprocess.PIPE)
                self.wait_for_rewrite(process, folder)
                save(path)
                _, err = process.communicate(timeout=120)
                self.assertFolder(folder, {NAME: (0o644, self.NEWER),
                                           BACKUP: (0o644, self.OLDER)})
                self.assertEqual(process.returncode, 1)
                self.assertTrue(err.decode().startswith(f"加密失败，文件“{NAME}”保持原样。\n"),
                                err.decode())

    def wait_for_rewrite(self, process, folder, timeout=60):
        """Returns once `process` holds an unnamed new file in `folder`: with the backup already
        there, that is the rewrite under way."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            self.assertIsNone(process.poll(), "the command ended before its rewrite was seen")
            for fd in glob.glob(f"/proc/{process.pid}/fd/*"):
                try:
                    target = os.readlink(fd)
                except OSError:
                    continue
                if target.endswith(" (deleted)") and os.path.dirname(target) == folder:
                    return
        self.fail("no rewrite seen")
