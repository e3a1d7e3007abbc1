"""A folder of another machine through sshfs, mounted as users mount it (inode numbers are the
mount's own, so a file's second name shows another number than the first): the commands work
there as on a local disk."""

import os

from coding import assembled, encrypted
from faultkit import FaultCase, needs_root

NAME, BACKUP = "notes.txt", "notes.bak"
ORIGINAL = "第一行\n第二行\r\nlast line without an end".encode()


@needs_root
class SshfsTest(FaultCase):
    def test_encrypt_makes_the_backup_and_decrypt_gives_the_text_back(self):
        mount, beneath = self.mount_sshfs("sshfs")
        self.write(os.path.join(mount, NAME), ORIGINAL)
        run = self.run_command("encrypt", NAME, mount)
        self.assertEqual((run.code, run.err), (0, ""))
        for folder in (mount, beneath):
            self.assertFolder(folder, {NAME: (0o644, encrypted(ORIGINAL)),
                                       BACKUP: (0o644, ORIGINAL)})
        run = self.run_command("decrypt", NAME, mount)
        self.assertEqual((run.code, run.err), (0, ""))
        for folder in (mount, beneath):
            self.assertFolder(folder, {NAME: (0o644, assembled(ORIGINAL)),
                                       BACKUP: (0o644, ORIGINAL)})
