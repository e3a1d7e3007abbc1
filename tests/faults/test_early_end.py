"""A file system whose reads find a file's end early: at 8 MiB of a file of 21 MB, whatever size
the file reports (the tests' own FUSE file system, misbehaving_fs.py). A command that takes what
it read for the whole file would replace the file by the coding of its first 8 MiB; instead it
fails, and the file and its backup stay as they were."""

import os

from coding import encrypted
from faultkit import FaultCase, kept_as_before, lines_of, needs_root, snapshot

NAME, BACKUP = "notes.txt", "notes.bak"
END = 8 * 2**20
# 63-byte lines, 64 once encrypted: the read's end falls between two lines of the encrypted
# file, so what decrypt reads looks like a whole encrypted text.
ORIGINAL = lines_of(21_000_000 // 63, width=62)


@needs_root
class EarlyEndTest(FaultCase):
    CASES = [
        # command, an older backup there beforehand
        ("encrypt", False),
        ("encrypt", True),
        ("decrypt", False),
    ]

    def test_a_read_that_ends_early_fails_the_command(self):
        mount, beneath = self.mount_misbehaving("fuse", "--reads-end-at", str(END))
        for number, (command, backed_up) in enumerate(self.CASES):
            with self.subTest(command=command, backed_up=backed_up):
                # Written beneath, so that nothing of it is in the mount's cache: the command is
                # the first to read it there.
                folder = os.path.join(beneath, str(number))
                os.mkdir(folder)
                self.write(os.path.join(folder, NAME),
                           ORIGINAL if command == "encrypt" else encrypted(ORIGINAL))
                if backed_up:
                    self.write(os.path.join(folder, BACKUP), b"an older backup\n")
                before = snapshot(folder)
                run = self.run_command(command, NAME, os.path.join(mount, str(number)))
                self.assertFolder(folder, before)
                self.assertEqual((run.code, run.err), (1, kept_as_before(command, NAME)))
                self.assertEqual(sorted(os.listdir(os.path.join(mount, str(number)))),
                                 sorted(before))
