"""Other programs at work on the same file while a command runs: an editor saving it, a program
holding it open, a second command, a program taking the backup's name. None of their work is lost
while a command reports success, and a command that fails changes nothing of theirs."""

import collections
import errno
import itertools
import os
import random
import shutil
import subprocess
import sys
import time

from coding import decrypt, encrypted
from faultkit import FaultCase, failure_message, lines_of, needs_root, nobody, snapshot

NAME, BACKUP = "notes.txt", "notes.bak"
MiB = 2**20


def in_use_message(command, name):
    verb = {"encrypt": "加密", "decrypt": "解密"}[command]
    return f"{verb}失败，文件“{name}”保持原样。\n文件“{name}”正被其他程序打开，不能替换。\n"


class RacingSaveTest(FaultCase):
    """An editor saves the file by rename at a random moment while encrypt runs. Every call that
    renames is held back for a while (strace delays it), so that many saves land between encrypt's
    last look at the file and the step that puts the new file in place. Whatever the moment, the
    editor's text is never replaced by the encryption of the text before it."""

    RUNS = 20
    DELAY = 0.05  # seconds before each rename
    OLDER = lines_of(1024)
    SAVED = b"saved by the editor\r\n"

    def setUp(self):
        super().setUp()
        if not shutil.which("strace"):
            self.skipTest("needs strace")
        self.slow_renames = ["strace", "-f", "-qq", "-o", "/dev/null",
                             "-e", "trace=rename,renameat,renameat2",
                             "-e", f"inject=rename,renameat,renameat2:delay_enter="
                                   f"{int(self.DELAY * 1e6)}"]

    def test_a_save_at_any_moment_is_never_lost(self):
        start = time.monotonic()
        probe = self.folder("probe")
        self.write(os.path.join(probe, NAME), self.OLDER)
        self.write(os.path.join(probe, BACKUP), self.OLDER)
        self.assertEqual(self.run_command("encrypt", NAME, probe, wrapper=self.slow_renames).code, 0)
        duration = time.monotonic() - start

        outcomes = collections.Counter()
        for run in range(self.RUNS):
            folder = self.folder(f"run {run}")
            path = os.path.join(folder, NAME)
            self.write(path, self.OLDER)
            self.write(os.path.join(folder, BACKUP), self.OLDER)
            moment = random.uniform(0, duration)
            process = self.start_command("encrypt", NAME, folder, stderr=subprocess.PIPE,
                                         wrapper=self.slow_renames)
            time.sleep(moment)
            self.write(path + ".new", self.SAVED)
            os.replace(path + ".new", path)
            _, err = process.communicate(timeout=120)
            with open(path, "rb") as f:
                now = f.read()
            outcome = {self.SAVED: "saved", encrypted(self.SAVED): "saved, encrypted",
                       encrypted(self.OLDER): "LOST"}.get(now, "other")
            outcomes[(process.returncode, outcome)] += 1
            with self.subTest(run=run, moment=f"{moment:.3f}s"):
                self.assertIn(outcome, ("saved", "saved, encrypted"), err.decode())
                if process.returncode != 0:
                    self.assertEqual(err.decode(), f"加密失败，文件“{NAME}”保持原样。\n"
                                                   f"文件“{NAME}”已被其他程序修改或替换。\n")
                self.assertEqual(sorted(os.listdir(folder)), [BACKUP, NAME])
        print(f"\nencrypt took {duration:.3f}s with slow renames; (exit, file) after "
              f"{self.RUNS} saves: {dict(outcomes)}", file=sys.stderr)
        # Some saves must have come while the new file was being put in place.
        self.assertGreater(outcomes[(1, "saved")], 0, outcomes)


@needs_root
class HeldOpenTest(FaultCase):
    """Another program has the file open while a command runs: a log writer appending to it, or a
    reader. The command says so and changes nothing, and the writer's later lines land in the
    file. Run by root, and by the file's owner (an owner may ask the system who has it open)."""

    ORIGINAL = lines_of(4096)

    def test_a_file_held_open_is_not_replaced(self):
        cases = itertools.product(["encrypt", "decrypt"], [("a writer", "ab"), ("a reader", "rb")],
                                  [("root", None), ("the owner", nobody())])
        for number, (command, (holder, mode), (who, runner)) in enumerate(cases):
            with self.subTest(command=command, holder=holder, who=who):
                # Decrypt is given what encrypt wrote, and so is what the writer appends.
                given = encrypted if command == "decrypt" else bytes
                folder = self.folder(f"held {number}", 0o777)
                path = os.path.join(folder, NAME)
                original = given(self.ORIGINAL)
                self.write(path, original)
                if runner:
                    os.chown(path, *runner)
                before = snapshot(folder)
                with open(path, mode, buffering=0) as held:
                    if mode == "ab":
                        held.write(given(b"before\n"))
                        before[NAME] = (0o644, original + given(b"before\n"))
                    run = self.run_command(command, NAME, folder, user=runner)
                    if mode == "ab":
                        held.write(given(b"after\n"))
                        before[NAME] = (0o644, original + given(b"before\n") + given(b"after\n"))
                self.assertEqual((run.code, run.err), (1, in_use_message(command, NAME)))
                self.assertFolder(folder, before)


class TwoCommandsTest(FaultCase):
    """Two commands on one file at the same moment (two copies of command-bench, as two users'
    programs would be): the second waits for the first, so both succeed and the file and the
    backup are what the two give one after the other."""

    ORIGINAL = b"".join(b"%062d\r\n" % i for i in range(16384))  # 1 MiB of CR LF lines
    ROUNDS = 6

    @staticmethod
    def serial(start, first, second):
        """(file, backup) after `first` and then `second` on a file that held `start`."""
        file, backup = start, None
        for command in (first, second):
            if command == "encrypt":
                backup = backup or file
                file = encrypted(file)
            else:
                file = decrypt(file)
        return file, backup

    def test_two_commands_at_once_both_take_effect(self):
        # Decrypt is given what encrypt wrote, so that it takes effect in either order.
        for pair, start in [(("encrypt", "encrypt"), self.ORIGINAL),
                            (("encrypt", "decrypt"), encrypted(self.ORIGINAL))]:
            allowed = {self.serial(start, *pair), self.serial(start, *reversed(pair))}
            for round in range(self.ROUNDS):
                with self.subTest(pair=pair, round=round):
                    folder = self.folder(f"{'-'.join(pair)} {round}")
                    path = os.path.join(folder, NAME)
                    self.write(path, start)
                    processes = [self.start_command(command, NAME, folder, stderr=subprocess.PIPE,
                                                    tmp=self.folder(f"tmp {pair} {round} {i}",
                                                                    0o1777))
                                 for i, command in enumerate(pair)]
                    runs = [(p.returncode, err.decode())
                            for p, err in ((p, p.communicate(timeout=120)[1]) for p in processes)]
                    self.assertEqual(runs, [(0, ""), (0, "")])
                    entries = snapshot(folder)
                    file = entries.pop(NAME)[1]
                    backup = entries.pop(BACKUP, (None, None))[1]
                    self.assertEqual(entries, {})
                    self.assertIn((file, backup), allowed)


@needs_root
class BackupTakenMeanwhileTest(FaultCase):
    """Encrypt makes the backup, then fails (the disk is full); meanwhile another program has put
    its own file under the backup's name. The failed command removes only the backup it made, so
    the other program's file stays."""

    ORIGINAL = lines_of(30 * MiB // 64)

    def test_a_failed_encrypt_leaves_a_file_that_took_the_backups_name(self):
        # Room for the file and its backup, not for the rewrite.
        disk = self.mount_tmpfs("disk", 2 * len(self.ORIGINAL) + 4 * MiB)
        path, backup = os.path.join(disk, NAME), os.path.join(disk, BACKUP)
        self.write(path, self.ORIGINAL)
        # A second name makes the backup a copy, which takes the room the rewrite then lacks.
        os.link(path, os.path.join(disk, "second.txt"))
        process = self.start_command("encrypt", NAME, disk, stderr=subprocess.PIPE)
        deadline = time.monotonic() + 60
        while not os.path.exists(backup):
            self.assertLess(time.monotonic(), deadline, "no backup seen")
            self.assertIsNone(process.poll(), "the command ended before its backup was seen")
            time.sleep(0.0005)
        # The backup made stays in the folder under another name, so the space stays taken.
        os.link(backup, os.path.join(disk, "kept.bak"))
        self.write(backup + ".new", b"another program's file\n")
        os.replace(backup + ".new", backup)
        _, err = process.communicate(timeout=120)
        self.assertEqual((process.returncode, err.decode()),
                         (1, failure_message("encrypt", NAME, "write", NAME, errno.ENOSPC)))
        self.assertFolder(disk, {NAME: (0o644, self.ORIGINAL),
                                 "second.txt": (0o644, self.ORIGINAL),
                                 BACKUP: (0o644, b"another program's file\n"),
                                 "kept.bak": (0o644, self.ORIGINAL)})
