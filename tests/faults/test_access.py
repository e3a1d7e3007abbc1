"""Who may read the file after a command: it keeps its group and its latest mode, whatever the way
the command takes (a new file put in its place, the text written over the file itself, or a
refusal), and a backup that is a copy gives no one more access than the file gave. The cases: a
group its owner is not in, a setgid folder of another group, a chmod while encrypt runs."""

import os
import shutil
import stat
import subprocess

from coding import encrypted
from faultkit import (FaultCase, Holds, group, kept_as_before, lines_of, needs_root, other_user,
                      traced_by_strace)

NAME, BACKUP = "notes.txt", "notes.bak"
ORIGINAL = lines_of(1024)
READS = "read,pread64,readv,preadv,preadv2"


def owner_and_mode(path):
    status = os.stat(path)
    return status.st_uid, status.st_gid, stat.S_IMODE(status.st_mode)


@needs_root
class GroupTest(FaultCase):
    """The user U encrypts a file of U's own (U runs with no group but U's own). Only root may give
    a file to a group its owner is not in, so a new file of U's cannot have it."""

    def check(self, folder, file_group, mode, second_name):
        """Encrypts `folder`/notes.txt as U and answers the run; the file keeps U, `file_group`
        and `mode` whether the command works or refuses."""
        uid, gid = other_user()
        path = os.path.join(folder, NAME)
        self.write(path, ORIGINAL, mode)
        os.chown(path, uid, file_group)
        os.chmod(path, mode)
        if second_name:  # the backup of a file with a second name is a copy
            os.link(path, os.path.join(folder, "second name.txt"))
        run = self.run_command("encrypt", NAME, folder, user=(uid, gid))
        self.assertEqual(owner_and_mode(path), (uid, file_group, mode), f"the file, after {run}")
        with open(path, "rb") as f:
            content = f.read()
        if run.code == 0:
            self.assertEqual(content, encrypted(ORIGINAL))
        else:
            self.assertEqual((run.err, content), (kept_as_before("encrypt", NAME), ORIGINAL))
            self.assertFalse(os.path.exists(os.path.join(folder, BACKUP)), "a backup was left")
        return run

    def test_a_group_its_owner_is_not_in_stays(self):
        other = group("text-encryptor-faults-g")
        uid, _ = other_user()
        for second_name in (False, True):
            with self.subTest(second_name=second_name):
                folder = self.folder(f"group, second name {second_name}")
                os.chown(folder, uid, -1)
                run = self.check(folder, other, 0o640, second_name)
                backup = os.path.join(folder, BACKUP)
                if run.code == 0:
                    u, g, mode = owner_and_mode(backup)
                    # Its group is the file's, or it lets no group in.
                    self.assertTrue(g == other or mode & 0o070 == 0,
                                    f"the backup: group {g}, mode {mode:o}")
                    self.assertEqual(mode & ~0o640, 0, f"the backup's mode {mode:o}")

    def test_a_setgid_folder_does_not_give_the_file_its_group(self):
        folder_group = group("text-encryptor-faults-h")
        uid, gid = other_user()
        for second_name in (False, True):
            with self.subTest(second_name=second_name):
                folder = self.folder(f"setgid, second name {second_name}")
                os.chown(folder, uid, folder_group)
                os.chmod(folder, 0o2775)
                self.check(folder, gid, 0o644, second_name)


class ChmodMeanwhileTest(FaultCase):
    """A file of 200 MB, 0644, is made 0600 while encrypt runs: one of the command's reads of the
    file is held (strace) and the chmod comes during it. The reads are counted in a run without a
    hold first; the one held is halfway, near the end, or the last. The file and its backup are
    0600 afterwards."""

    ORIGINAL = lines_of(200 * 2**20 // 64)

    def test_the_latest_mode_is_kept(self):
        self.need("strace")
        pristine = os.path.join(self.root, "pristine.txt")
        self.write(pristine, self.ORIGINAL)
        reads = self.count_reads(pristine)
        for when in sorted({reads // 2, reads - 10, reads}):
            with self.subTest(read=when, of=reads):
                folder = self.folder(f"read {when}")
                path = os.path.join(folder, NAME)
                shutil.copyfile(pristine, path)
                holds = Holds(os.path.join(self.root, f"{when}.trace"), READS, 1.0,
                              when=when, only=path)
                process = self.start_command("encrypt", NAME, folder, stderr=subprocess.PIPE,
                                             wrapper=holds.wrapper)
                self.addCleanup(process.kill)
                self.assertIsNotNone(holds.next_hold(process), "the read was not held")
                os.chmod(path, 0o600)
                _, err = process.communicate(timeout=300)
                run = (process.returncode, err.decode())
                self.assertEqual(stat.S_IMODE(os.stat(path).st_mode), 0o600, f"the file, {run}")
                if os.path.exists(os.path.join(folder, BACKUP)):
                    self.assertEqual(stat.S_IMODE(os.stat(os.path.join(folder, BACKUP)).st_mode),
                                     0o600, f"the backup, {run}")
                self.assertEqual(run, (0, ""))
                shutil.rmtree(folder)

    def count_reads(self, pristine):
        """How many read calls an encrypt of the file makes on it."""
        folder = self.folder("count")
        path = os.path.join(folder, NAME)
        shutil.copyfile(pristine, path)
        trace = os.path.join(self.root, "count.trace")
        run = self.run_command("encrypt", NAME, folder, timeout=300,
                               wrapper=traced_by_strace(trace, READS, only=path))
        self.assertEqual((run.code, run.err), (0, ""))
        shutil.rmtree(folder)
        with open(trace) as f:
            return sum(1 for line in f if line.strip())
