"""Where the backup goes, and when it must not go there: a backup name that is the file itself on
a file system whose names are equal regardless of case; a backup beside a link, in a folder
others may enter, of a file whose own folder keeps them out; a folder renamed while the command
runs, its name then taken by something else."""

import os
import re
import subprocess

from coding import encrypted
from faultkit import (FaultCase, group, kept_as_before, lines_of, needs_root, other_user,
                      snapshot)

ORIGINAL = lines_of(1024)
# Every call that puts a file under a name.
NAMING = "rename,renameat,renameat2,link,linkat"


@needs_root
class CaseInsensitiveNamesTest(FaultCase):
    """On exFAT `A.bak`, the backup name of `A.BAK`, is that file itself (under an inode number
    of its own): encrypt would leave the plain text nowhere."""

    ITSELF = re.compile(r"备份文件“(.*/)?A\.bak”就是这个文件本身，加密后原文将无处保存。")

    def test_a_backup_name_that_is_the_file_itself_is_refused(self):
        mount = self.mount_exfat("exfat")
        self.write(os.path.join(mount, "A.BAK"), ORIGINAL)
        before = snapshot(mount)
        run = self.run_command("encrypt", "A.BAK", mount)
        self.assertFolder(mount, before)
        self.assertEqual((run.code, run.err), (1, kept_as_before("encrypt", "A.BAK", self.ITSELF)))


@needs_root
class BackupBesideALinkTest(FaultCase):
    """`kept/s.txt` is encrypted through the link `open/s.txt`, so its backup would be a copy in
    `open/`. Where `kept/` keeps out someone that `open/` lets in, the command refuses; where it
    keeps out no one more, the command works."""

    EXPOSED = re.compile(r"备份文件“(.*/)?s\.bak”会让无权进入原文件所在文件夹的人读到原文。")
    GROUP = "text-encryptor-faults-kept"

    def folders(self, name, kept_mode, kept_group=0, open_mode=0o755, open_group=0, entry=None):
        base = self.folder(name)
        kept, opened = os.path.join(base, "kept"), os.path.join(base, "open")
        for folder, mode, gid in ((kept, kept_mode, kept_group), (opened, open_mode, open_group)):
            os.mkdir(folder)
            os.chown(folder, 0, gid)
            os.chmod(folder, mode)
        if entry:
            subprocess.run(["setfacl", "-m", entry, kept], check=True)
        self.write(os.path.join(kept, "s.txt"), ORIGINAL)
        os.symlink("../kept/s.txt", os.path.join(opened, "s.txt"))
        return kept, opened

    def test_refused_where_the_backup_would_let_in_someone_kept_out(self):
        kept_out = group(self.GROUP)
        uid, _ = other_user()
        cases = [
            # who is kept out of kept/, and how
            ("its group, by its mode 0705", dict(kept_mode=0o705, kept_group=kept_out)),
            ("one user, by an access-list entry", dict(kept_mode=0o755, entry=f"u:{uid}:---")),
        ]
        for what, setup in cases:
            with self.subTest(what):
                kept, opened = self.folders(what, **setup)
                before = snapshot(kept), snapshot(opened)
                run = self.run_command("encrypt", "s.txt", opened)
                self.assertFolder(kept, before[0])
                self.assertFolder(opened, before[1])
                self.assertEqual((run.code, run.err),
                                 (1, kept_as_before("encrypt", "s.txt", self.EXPOSED)))

    def test_done_where_the_backup_lets_in_no_one_kept_out(self):
        kept_out = group(self.GROUP)
        cases = [
            ("both folders open to all", dict(kept_mode=0o755)),
            ("both folders of one group, closed to others",
             dict(kept_mode=0o750, kept_group=kept_out, open_mode=0o750, open_group=kept_out)),
        ]
        for what, setup in cases:
            with self.subTest(what):
                kept, opened = self.folders(what, **setup)
                run = self.run_command("encrypt", "s.txt", opened)
                self.assertEqual((run.code, run.err), (0, ""))
                self.assertFolder(kept, {"s.txt": (0o644, encrypted(ORIGINAL))})
                self.assertFolder(opened, {"s.txt": ("link", "../kept/s.txt"),
                                           "s.bak": (0o644, ORIGINAL)})


class FolderRenamedMeanwhileTest(FaultCase):
    """Encrypt is given `folder/notes.txt`; while it runs, `folder` is renamed `moved`, and a link
    to another folder, or a new empty folder, takes the name `folder`. Every call that puts a
    file under a name is held for a moment, and the rename comes during one hold per run, so that
    over the runs it comes just before each such step. The command works on the file where it now
    is, its backup beside it, or fails and leaves it as it was; nothing appears in the new folder
    or the link's target."""

    TAKERS = [
        ("a link to another folder", lambda folder, elsewhere: os.symlink(elsewhere, folder)),
        ("a new folder", lambda folder, elsewhere: os.mkdir(folder)),
    ]

    def test_the_backup_is_made_beside_the_file_where_it_now_is(self):
        self.need("strace")
        for what, take in self.TAKERS:
            with self.subTest(what):
                self.check_each_step(what, take)

    def check_each_step(self, what, take):
        paths = {}

        def start(step, attempt, wrapper):
            base = self.folder(f"{what} {step} {attempt}")
            paths.update(folder=os.path.join(base, "folder"), moved=os.path.join(base, "moved"),
                         elsewhere=os.path.join(base, "elsewhere"))
            os.mkdir(paths["folder"])
            os.mkdir(paths["elsewhere"])
            self.write(os.path.join(paths["folder"], "notes.txt"), ORIGINAL)
            return self.start_command("encrypt", "folder/notes.txt", base,
                                      stderr=subprocess.PIPE, wrapper=wrapper)

        def act(step):
            os.rename(paths["folder"], paths["moved"])
            take(paths["folder"], paths["elsewhere"])
            return True

        def check(_, code, err):
            self.assertFolder(paths["elsewhere"], {})
            if not os.path.islink(paths["folder"]):
                self.assertFolder(paths["folder"], {})
            if code == 0:
                self.assertFolder(paths["moved"], {"notes.txt": (0o644, encrypted(ORIGINAL)),
                                                   "notes.bak": (0o644, ORIGINAL)})
            else:
                self.assertFolder(paths["moved"], {"notes.txt": (0o644, ORIGINAL)})
                self.assertEqual(err, kept_as_before("encrypt", "folder/notes.txt"))

        self.at_each_hold(NAMING, 0.5, start, act, check)
