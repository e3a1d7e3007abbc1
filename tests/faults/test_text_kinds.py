"""Files without a NUL byte that are still no text (a picture's bytes with every NUL made 0x01,
every byte value from 0x01 to 0xFF mixed): encrypt refuses them, as it refuses a file with NUL
bytes, and makes or changes nothing. Texts that use control codes of their own (ISO-2022-JP's
escapes and shifts, a DOS text's end mark 0x1A) are still encrypted, and decrypt back."""

import os
import struct
import zlib

from coding import assembled
from faultkit import FaultCase, needs_root, nobody, snapshot

NOT_TEXT = "加密失败，文件“{0}”保持原样。\n文件“{0}”不是文本文件，加密后不能还原。\n"


def png_without_nul():
    """A small PNG picture (16 by 16, grey levels) with every 0x00 made 0x01."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + \
            struct.pack(">I", zlib.crc32(kind + data))
    rows = b"".join(b"\0" + bytes((x * 16 + y) % 256 for x in range(16)) for y in range(16))
    picture = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 16, 16, 8, 0, 0, 0, 0)) \
        + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b"")
    return picture.replace(b"\0", b"\1")


MIXED = bytes((i * 151) % 255 + 1 for i in range(4096))  # every value from 0x01 to 0xFF
ISO_2022_JP = "日本語の文章です。\r\nかな".encode("iso2022_jp") + b"\x0e\x31\x32\x0f\r\n"
DOS_TEXT = b"first line\r\nsecond line\r\n\x1a"


class TextKindsTest(FaultCase):
    def assertRefused(self, folder, name, as_nobody=False):
        path = os.path.join(folder, name)
        before, status = snapshot(folder), os.stat(path)
        run = self.run_command("encrypt", name, folder, as_nobody=as_nobody)
        self.assertFolder(folder, before)
        after = os.stat(path)
        self.assertEqual((after.st_ino, after.st_mtime_ns), (status.st_ino, status.st_mtime_ns))
        self.assertEqual((run.code, run.err), (1, NOT_TEXT.format(name)))

    def test_no_text_without_a_nul_byte_is_refused(self):
        for name, content in [("picture.png", png_without_nul()), ("mixed.txt", MIXED)]:
            with self.subTest(name):
                folder = self.folder(name)
                self.write(os.path.join(folder, name), content)
                self.assertRefused(folder, name)

    @needs_root
    def test_refused_where_the_text_would_go_over_the_file_itself(self):
        # A folder that refuses new files to nobody, a backup there already.
        folder = self.folder("in place", 0o755)
        self.write(os.path.join(folder, "mixed.txt"), MIXED, 0o666)
        os.chown(os.path.join(folder, "mixed.txt"), *nobody())
        self.write(os.path.join(folder, "mixed.bak"), b"an older backup\n")
        self.assertRefused(folder, "mixed.txt", as_nobody=True)

    def test_texts_with_control_codes_of_their_own_are_encrypted(self):
        for name, content in [("iso-2022-jp.txt", ISO_2022_JP), ("dos.txt", DOS_TEXT)]:
            with self.subTest(name):
                folder = self.folder(name)
                self.write(os.path.join(folder, name), content)
                run = self.run_command("encrypt", name, folder)
                self.assertEqual((run.code, run.err), (0, ""))
                run = self.run_command("decrypt", name, folder)
                self.assertEqual((run.code, run.err), (0, ""))
                self.assertFolder(folder, {name: (0o644, assembled(content)),
                                           name[:-4] + ".bak": (0o644, content)})
