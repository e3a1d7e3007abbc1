"""The commands on a real X server, through clicks and keys, with and without a window manager:
the two checks and their messages, encrypt, decrypt and exit, with the file's bytes read back
afterwards, and the notice in the window after each command."""
import os
import tempfile
import unittest
from pathlib import Path

from coding import encrypt
from window_places import (DECRYPT, ENCRYPT, EXIT, NAME_BOX, PROGRESS_BAR, focus_ring_shown,
                           text_columns)
from xsession import MESSAGE_TITLE, WindowTestCase, wait_for_new_file, wait_until


class CommandsTests:
    def setUp(self):
        super().setUp()
        self.program = self.started()
        self.layout = self.program.layout()
        self.folder = tempfile.mkdtemp(dir=self.session.folder)

    def type_name(self, name):
        self.program.click(NAME_BOX)
        self.session.key("ctrl+a", "BackSpace")
        self.session.type(name)

    def expect_message(self, text):
        """Waits for the one message box and checks its title and text, leaving it open."""
        box = wait_until(lambda: self.session.windows(MESSAGE_TITLE), "the message box")
        self.assertEqual(len(box), 1)
        self.session.key("ctrl+c")  # copies the box's title and text
        wait_until(lambda: self.session.clipboard() == f"{MESSAGE_TITLE}\n\n{text}",
                   f"the message {text} on the clipboard")

    def notice_shown(self):
        """Waits for the notice in the progress bar's place, which the bar has left."""
        wait_until(lambda: text_columns(self.session.screenshot(), self.layout, PROGRESS_BAR) > 40,
                   "the notice after the command")
        self.assertEqual(self.session.windows(MESSAGE_TITLE), [])

    def close_message(self, key):
        self.session.key(key)
        wait_until(lambda: not self.session.windows(MESSAGE_TITLE), "the message box to close")

    def test_the_two_checks_answer_with_a_message(self):
        # No name: a click on encrypt.
        self.program.click(ENCRYPT)
        self.expect_message("文本文件名不能为空！")
        self.close_message("Return")

        # A file that does not exist: decrypt through the keyboard. The name box is emptied.
        missing = os.path.join(self.folder, "missing.txt")
        self.type_name(missing)
        self.session.key("Tab", "Tab", "Tab", "Return")
        self.expect_message(missing + "文件不存在！")
        self.close_message("Escape")
        wait_until(lambda: text_columns(self.session.screenshot(), self.layout) < 3,
                   "the name box to be emptied")
        self.assertFalse(os.path.exists(os.path.join(self.folder, "missing.bak")))
        self.assertIsNone(self.program.process.poll())

    def test_encrypt_then_decrypt_then_exit(self):
        original = b"ab\n" + bytes([0x7F, 0xC8, 0xFF]) + b"\n"
        file, backup = Path(self.folder, "notes.txt"), Path(self.folder, "notes.bak")
        file.write_bytes(original)
        with_crlf = original.replace(b"\n", b"\r\n")

        # Typed in and encrypted by a click: backed up first, then every byte shifted.
        self.type_name(str(file))
        before = file.stat().st_ino
        self.program.click(ENCRYPT)
        wait_for_new_file(file, before, "the file to be encrypted")
        self.program.command_ended()
        self.notice_shown()
        self.assertEqual(file.read_bytes(), encrypt(with_crlf))
        self.assertEqual(backup.read_bytes(), original)

        # Encrypt is now disabled, so from the name box Tab goes browse, then decrypt.
        self.program.click(NAME_BOX)
        self.session.key("Tab", "Tab")
        wait_until(lambda: focus_ring_shown(self.session.screenshot(), self.layout, DECRYPT),
                   "the focus on decrypt")
        before = file.stat().st_ino
        self.session.key("space")
        self.assertEqual(wait_for_new_file(file, before, "the file to be decrypted"), with_crlf)
        self.program.command_ended()
        self.notice_shown()
        self.assertEqual(backup.read_bytes(), original)
        self.assertEqual(sorted(os.listdir(self.folder)), ["notes.bak", "notes.txt"])

        self.program.click(EXIT)
        self.assertEqual(self.program.exit_code(), 0)
        self.assertEqual(file.read_bytes(), with_crlf)


    def test_a_file_that_would_not_come_back_is_refused_and_left_as_it_was(self):
        """A picture saved under a text file's name, and a plain text given to decrypt: each is
        refused with a message, and the folder is byte for byte as it was, no backup made."""
        cases = [
            (ENCRYPT, "report.doc", b"\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\x01\0\n",
             "加密失败，文件“{0}”保持原样。\n文件“{0}”不是文本文件，加密后不能还原。"),
            (DECRYPT, "plain.txt", "上\n".encode(),
             "解密失败，文件“{0}”保持原样。\n文件“{0}”不是加密后的文件，不能解密。"),
        ]
        for button, name, content, message in cases:
            with self.subTest(name):
                file = Path(self.folder, name)
                file.write_bytes(content)
                before = {entry: Path(self.folder, entry).read_bytes()
                          for entry in os.listdir(self.folder)}
                inode = file.stat().st_ino
                self.type_name(str(file))
                self.program.click(button)
                self.expect_message(message.format(file))
                self.close_message("Return")
                self.assertEqual({entry: Path(self.folder, entry).read_bytes()
                                  for entry in os.listdir(self.folder)}, before)
                self.assertEqual(file.stat().st_ino, inode)
                self.assertIsNone(self.program.process.poll())


class CommandsWithoutWindowManagerTest(CommandsTests, WindowTestCase):
    pass


class CommandsUnderOpenboxTest(CommandsTests, WindowTestCase):
    WINDOW_MANAGER = True


if __name__ == "__main__":
    unittest.main()
