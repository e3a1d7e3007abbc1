"""Errors the disk reports, made by strace (-e inject) on the real command: a write-back error
reported to the early write-back, and a failed sync of the folder once the file was replaced."""

import errno
import os
import shutil

from coding import decrypt, encrypted
from faultkit import FaultCase, failure_message, lines_of, snapshot

NAME, BACKUP = "notes.txt", "notes.bak"


def replaced_message(command, name, reason):
    """The message of a command whose file took its new text before a later step failed."""
    done = {"encrypt": "加密", "decrypt": "解密"}[command]
    return (f"文件“{name}”已经是{done}后的内容，但有一步未能完成。\n"
            f"无法确认文件“{name}”的新内容已写入磁盘。\n原因：{reason}\n")


class InjectedErrorCase(FaultCase):
    def setUp(self):
        super().setUp()
        if not shutil.which("strace"):
            self.skipTest("needs strace")

    def run_injected(self, command, folder, inject, trace, only=None):
        """Runs the command under strace, failing calls as `inject` says; `only` limits the
        calls to those on that path."""
        wrapper = ["strace", "-f", "-qq", "-o", "/dev/null", "-e", f"trace={trace}",
                   "-e", f"inject={inject}"]
        if only:
            wrapper[1:1] = ["-P", only]
        return self.run_command(command, NAME, folder, wrapper=wrapper)


class WriteBackErrorTest(InjectedErrorCase):
    """sync_file_range reports a write-back error once, and the fsync after it then succeeds: the
    error must fail the command there, with the file as it was. The first call hands the first
    piece to the disk; in a file of 40 MB the sixth is the first that waits for the disk."""

    ORIGINAL = lines_of(40 * 10**6 // 64)

    def test_a_write_back_error_fails_the_command_and_keeps_the_file(self):
        for command in ("decrypt", "encrypt"):
            for when in (1, 6):
                with self.subTest(command=command, failing_call=when):
                    folder = self.folder(f"{command}{when}")
                    # Decrypt takes what encrypt wrote.
                    self.write(os.path.join(folder, NAME), self.ORIGINAL if command == "encrypt"
                               else encrypted(self.ORIGINAL))
                    self.write(os.path.join(folder, BACKUP), b"older backup\n")
                    before = snapshot(folder)
                    run = self.run_injected(
                        command, folder, f"sync_file_range:error=EIO:when={when}",
                        "sync_file_range")
                    self.assertEqual((run.code, run.err), (1, failure_message(
                        command, NAME, "write", NAME, errno.EIO)))
                    self.assertFolder(folder, before)


class FailureAfterReplacementTest(InjectedErrorCase):
    """The folder's sync fails once the new file has taken the file's name. The file holds the new
    text, the backup stays, and the message says so instead of claiming the file was kept."""

    ORIGINAL = lines_of(256)
    CASES = [
        # command, backup there beforehand, which of the folder's syncs is the one after the
        # exchange (the first encrypt syncs the backup's name before)
        ("encrypt", False, 2),
        ("encrypt", True, 1),
        ("decrypt", False, 1),
    ]

    def test_the_message_tells_that_the_new_text_is_in_place(self):
        for number, (command, backed_up, when) in enumerate(self.CASES):
            with self.subTest(command=command, backed_up=backed_up):
                folder = self.folder(str(number))
                # Decrypt takes what encrypt wrote.
                former = self.ORIGINAL if command == "encrypt" else encrypted(self.ORIGINAL)
                self.write(os.path.join(folder, NAME), former)
                if backed_up:
                    self.write(os.path.join(folder, BACKUP), b"older backup\n")
                run = self.run_injected(command, folder, f"fsync:error=EIO:when={when}",
                                        "fsync", only=folder)
                self.assertEqual((run.code, run.err), (1, replaced_message(
                    command, NAME, "读写出错（磁盘或设备故障）")))
                coded = encrypted(self.ORIGINAL) if command == "encrypt" else decrypt(former)
                expected = {NAME: (0o644, coded)}
                if command == "encrypt":
                    expected[BACKUP] = (0o644, b"older backup\n" if backed_up else self.ORIGINAL)
                self.assertFolder(folder, expected)
