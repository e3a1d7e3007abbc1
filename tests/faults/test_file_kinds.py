"""Files the commands would spoil: encrypt refuses a file that is no text (a picture, UTF-16
without its mark, UTF-32), decrypt one that encrypt did not write. Each ends with the window's
message and exit 1, and the folder is exactly as it was: the same file, same bytes, same time, and
nothing made beside it. Files that encrypt wrote, by this version or an earlier one, decrypt."""

import os
import shutil
import signal
import subprocess

from coding import encrypt, encrypted
from faultkit import FaultCase, lines_of, needs_root, nobody, snapshot, wait_for

PNG = b"\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x10\0\0\0\x10\x08\x06\0\0\0\x1f\xf3\xffa" * 64
NOT_TEXT = "加密失败，文件“{0}”保持原样。\n文件“{0}”不是文本文件，加密后不能还原。\n"
NOT_ENCRYPTED = "解密失败，文件“{0}”保持原样。\n文件“{0}”不是加密后的文件，不能解密。\n"


class FileKindCase(FaultCase):
    def assertRefused(self, folder, command, name, message, as_nobody=False):
        path = os.path.join(folder, name)
        before = snapshot(folder)
        status = os.stat(path)
        run = self.run_command(command, name, folder, as_nobody=as_nobody)
        self.assertEqual((run.code, run.err), (1, message.format(name)))
        self.assertFolder(folder, before)
        after = os.stat(path)
        self.assertEqual((after.st_ino, after.st_mtime_ns), (status.st_ino, status.st_mtime_ns))


class RefusedFileTest(FileKindCase):
    CASES = [
        # command, name, content, message
        ("encrypt", "report.doc", PNG, NOT_TEXT),
        ("encrypt", "utf16.txt", "没有字节顺序标记\n".encode("utf-16-le"), NOT_TEXT),
        ("encrypt", "utf32.txt", "带标记的 UTF-32\n".encode("utf-32"), NOT_TEXT),
        ("decrypt", "z.txt", "上\n".encode(), NOT_ENCRYPTED),
        ("decrypt", "notes.txt", encrypted(b"one\ntwo\n") + b"added by an editor\n",
         NOT_ENCRYPTED),
    ]

    def test_a_file_the_command_would_spoil_is_refused(self):
        for number, (command, name, content, message) in enumerate(self.CASES):
            with self.subTest(command=command, name=name):
                folder = self.folder(f"folder{number}")
                self.write(os.path.join(folder, name), content)
                self.assertRefused(folder, command, name, message)

    def test_a_backup_already_there_stays_as_it_was(self):
        folder = self.folder("backed-up")
        self.write(os.path.join(folder, "report.doc"), PNG)
        self.write(os.path.join(folder, "report.bak"), b"an older backup\n")
        self.assertRefused(folder, "encrypt", "report.doc", NOT_TEXT)

    @needs_root
    def test_where_the_text_would_go_over_the_file_itself(self):
        # A folder that refuses new files: the text would be written over the file in place.
        for command, name, content, message in [("encrypt", "report.doc", PNG, NOT_TEXT),
                                                ("decrypt", "z.txt", "上\n".encode(),
                                                 NOT_ENCRYPTED)]:
            with self.subTest(command=command):
                folder = self.folder(command, 0o755)
                self.write(os.path.join(folder, name), content, 0o666)
                self.write(os.path.join(folder, name[:-4] + ".bak"), b"an older backup\n")
                os.chown(os.path.join(folder, name), *nobody())
                self.assertRefused(folder, command, name, message, as_nobody=True)


class SavedMeanwhileTest(FaultCase):
    """Another program writes a NUL byte into the file after encrypt's first look at it: encrypt
    is stopped (strace sends it SIGSTOP) right after it made the backup, and the byte is written
    then. Encrypt finds it as it reads the file, and removes the backup it made."""

    def test_a_file_that_is_no_text_by_the_time_it_is_read_is_refused(self):
        if not shutil.which("strace"):
            self.skipTest("needs strace")
        folder = self.folder("work")
        path, backup = os.path.join(folder, "notes.txt"), os.path.join(folder, "notes.bak")
        self.write(path, lines_of(1024))
        stopped_after_the_backup = ["strace", "-f", "-qq", "-o", "/dev/null", "-e", "trace=linkat",
                                    "-e", "inject=linkat:signal=SIGSTOP:when=1"]
        process = self.start_command("encrypt", "notes.txt", folder, stderr=subprocess.PIPE,
                                     wrapper=stopped_after_the_backup)
        # Once the backup's name is there, the command runs no further until it is continued.
        wait_for(lambda: os.path.exists(backup) or process.poll() is not None, "the backup")
        self.assertIsNone(process.poll(), "the command ended before its backup was seen")
        with open(path, "r+b") as f:
            f.seek(100)
            f.write(b"\0")
        with open(path, "rb") as f:
            saved = f.read()
        with open(f"/proc/{process.pid}/task/{process.pid}/children") as children:
            os.kill(int(children.read().split()[0]), signal.SIGCONT)
        _, err = process.communicate(timeout=120)
        self.assertEqual((process.returncode, err.decode()), (1, NOT_TEXT.format("notes.txt")))
        self.assertFolder(folder, {"notes.txt": (0o644, saved)})


class EarlierEncryptionTest(FileKindCase):
    """What encrypt wrote, worked out independently of the program, decrypts: lines ended by CR LF,
    and a UTF-16 file with its mark whose line ends an earlier encrypt made in bytes."""

    CASES = [
        ("empty", b""),
        ("lines", b"first\r\n\xe4\xb8\x8a\r\nlone\rCR\r\n"),
        ("UTF-16 by units", "你好\r\n".encode("utf-16")),
        ("UTF-16 in bytes", b"\xff\xfea\0\r\n\0\r\n"),
    ]

    def test_what_encrypt_wrote_decrypts(self):
        for what, plain in self.CASES:
            with self.subTest(what):
                folder = self.folder(what)
                self.write(os.path.join(folder, "notes.txt"), encrypt(plain))
                run = self.run_command("decrypt", "notes.txt", folder)
                self.assertEqual((run.code, run.err), (0, ""))
                self.assertFolder(folder, {"notes.txt": (0o644, plain)})
