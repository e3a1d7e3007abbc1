"""Files too big for the easy ways: a single line of 100 MiB, and a file of more than 4 GiB. Both
come back exactly through encrypt and decrypt."""

import os
import resource
import shutil
import sys
import time

from coding import TEXT_BYTES, encrypt
from faultkit import FaultCase

MiB, GiB = 2**20, 2**30
# Every byte but NUL (no text has it) and LF, a lone CR among them, and a line end of CR LF: such
# lines come back exactly.
LINE = TEXT_BYTES.replace(b"\n", b"") + b"\r\n"


class LongLineTest(FaultCase):
    def test_a_single_line_of_100_mib(self):
        text = (LINE[:-2] * (100 * MiB // len(LINE[:-2]) + 1))[:100 * MiB] + b"\r\n"
        work = self.folder("work")
        self.write(os.path.join(work, "line.txt"), text)
        for command, result in [("encrypt", encrypt(text)), ("decrypt", text)]:
            run = self.run_command(command, "line.txt", work)
            self.assertEqual(run.code, 0, run)
            self.assertFolder(work, {"line.txt": (0o644, result), "line.bak": (0o644, text)})


class HugeFileTest(FaultCase):
    """A little over 4 GiB: sizes and offsets no longer fit 32 bits. The program reads, codes and
    writes the text in pieces, so its memory stays small; the folder holds the file, its backup
    and the new file."""

    BLOCK = LINE * (MiB // len(LINE))
    COUNT = (4 * GiB + 64 * MiB) // len(BLOCK) + 1
    # Far above what a command needs (a few pieces of a few MiB and the program itself), far
    # below the file.
    MEMORY_LIMIT = 256 * MiB

    def setUp(self):
        super().setUp()
        size = len(self.BLOCK) * self.COUNT
        disk = shutil.disk_usage(self.root).free
        if disk < 3.2 * size:
            self.skipTest(f"needs {3.2 * size / GiB:.1f} GiB free in {self.root}, "
                          f"{disk / GiB:.1f} GiB there")

    def test_a_file_over_4_gib(self):
        work = self.folder("work")
        path = os.path.join(work, "huge.txt")
        with open(path, "wb") as f:
            for _ in range(self.COUNT):
                f.write(self.BLOCK)
        coded = encrypt(self.BLOCK)

        for command, result in [("encrypt", coded), ("decrypt", self.BLOCK)]:
            start = time.monotonic()
            run = self.run_command(command, "huge.txt", work, timeout=900)
            print(f"\n{command} of {self.COUNT * len(self.BLOCK)} bytes: "
                  f"{time.monotonic() - start:.1f}s", file=sys.stderr)
            self.assertEqual(run.code, 0, run)
            self.assertEqual(sorted(os.listdir(work)), ["huge.bak", "huge.txt"])
            self.assertRepeats(path, result)
            self.assertRepeats(os.path.join(work, "huge.bak"), self.BLOCK)
        peak = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss * 1024
        print(f"largest resident size of a command: {peak / MiB:.1f} MiB", file=sys.stderr)
        self.assertLess(peak, self.MEMORY_LIMIT)

    def assertRepeats(self, path, block):
        """`path` holds `block` exactly COUNT times."""
        with open(path, "rb") as f:
            for number in range(self.COUNT):
                if f.read(len(block)) != block:
                    self.fail(f"{path}: block {number} of {self.COUNT} differs "
                              f"(at byte {number * len(block)})")
            self.assertEqual(f.read(1), b"", f"{path} is longer than it should be")

