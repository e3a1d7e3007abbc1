"""A power cut on XFS (xfs_io's shutdown: nothing more reaches the disk) during the first encrypt
of a file an editor has just saved, by rename and without a sync. The command is held right after
it gave the file its backup's name; meanwhile another program syncs a file of its own, which puts
the file system's journal on disk, the new names among it. After the file system is mounted again,
the backup, if it is there, holds the saved text exactly, and the file holds the saved text or
its whole encryption: the saved bytes are on disk before any name of the program's points at
them."""

import collections
import os
import signal
import subprocess
import sys

from coding import encrypted
from faultkit import FaultCase, describe, lines_of, needs_root, save_by_rename, snapshot, \
    started_program, wait_for

NAME, BACKUP = "notes.txt", "notes.bak"
BEFORE = b"what the file held before the editor saved it\n"
SAVED = lines_of(4096)  # 256 KiB, saved by the editor just before the command


@needs_root
class PowerCutTest(FaultCase):
    RUNS = 3

    def test_the_backup_and_the_file_survive_a_power_cut(self):
        self.need("mkfs.xfs", "xfs_io", "strace")
        mount = self.mount_xfs("xfs")
        outcomes = collections.Counter()
        for run in range(self.RUNS):
            file, backup = self.cut(mount, run)
            outcomes[(file, backup)] += 1
            with self.subTest(run=run, file=file, backup=backup):
                self.assertIn(backup, ("saved", "absent"), "the backup")
                self.assertIn(file, ("saved", "encrypted"), "the file")
        print(f"\n(file, backup) after {self.RUNS} power cuts: {dict(outcomes)}",
              file=sys.stderr)

    def cut(self, mount, run):
        """Answers what the file and its backup hold after the cut of this run, in words."""
        folder = os.path.join(mount, f"run {run}")
        os.mkdir(folder)
        path = os.path.join(folder, NAME)
        self.write(path, BEFORE)
        other = os.path.join(mount, f"other {run}.log")
        os.sync()  # where every run starts from, on disk
        save_by_rename(path, SAVED)
        self.write(other, b"another program's log\n" * 1000)
        held_after_link = ["strace", "-f", "-qq", "-o", "/dev/null", "-e", "trace=link,linkat",
                           "-e", "inject=link,linkat:delay_exit=2000000"]
        process = self.start_command("encrypt", NAME, folder, wrapper=held_after_link)
        self.addCleanup(process.kill)
        program = started_program(process)
        wait_for(lambda: os.path.exists(os.path.join(folder, BACKUP)) or
                 process.poll() is not None, "the backup's name", pause=0)
        subprocess.run(["xfs_io", "-c", "fsync", other], check=True)
        subprocess.run(["xfs_io", "-x", "-c", "shutdown", mount], check=True)
        os.kill(program, signal.SIGKILL)
        process.wait(timeout=60)
        self.mount_again(mount)

        entries = snapshot(folder)
        file = entries.get(NAME)
        backup = entries.get(BACKUP)
        names = {(0o644, SAVED): "saved", (0o644, encrypted(SAVED)): "encrypted",
                 (0o644, BEFORE): "before the save", None: "absent"}
        return names.get(file) or describe(file), names.get(backup) or describe(backup)
