"""Other programs at work on the same file while a command runs: an editor saving it, a program
holding it open, a second command, a program taking the backup's name. None of their work is lost
while a command reports success, and a command that fails changes nothing of theirs."""

import collections
import errno
import itertools
import os
import random
import re
import shutil
import signal
import subprocess
import sys
import time

from coding import decrypt, encrypted
from faultkit import (FaultCase, failure_message, holds_lock, lines_of, needs_root, nobody,
                      read, save_by_rename, snapshot, started_program, stopped, wait_for)

NAME, BACKUP = "notes.txt", "notes.bak"
MiB = 2**20


def in_use_message(command, name):
    verb = {"encrypt": "加密", "decrypt": "解密"}[command]
    return f"{verb}失败，文件“{name}”保持原样。\n文件“{name}”正被其他程序打开，不能替换。\n"


class RacingSaveTest(FaultCase):
    """An editor saves the file by rename at a random moment while encrypt runs. Every call that
    renames is held back for a while (strace delays it), so that many saves land between encrypt's
    last look at the file and the step that puts the new file in place. Whatever the moment, the
    editor's text is never replaced by the encryption of the text before it. The moments are
    counted from when encrypt holds its lock."""

    RUNS = 20
    DELAY = 0.2  # seconds before each rename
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

    def started_at_work(self, folder):
        """Encrypt started in `folder`, once it holds its lock there: the moments of the saves are
        counted from then, past the program's start."""
        process = self.start_command("encrypt", NAME, folder, stderr=subprocess.PIPE,
                                     wrapper=self.slow_renames)
        self.addCleanup(process.kill)
        self.wait_inside(process, folder, started_program(process))
        return process

    def test_a_save_at_any_moment_is_never_lost(self):
        probe = self.folder("probe")
        self.write(os.path.join(probe, NAME), self.OLDER)
        self.write(os.path.join(probe, BACKUP), self.OLDER)
        process = self.started_at_work(probe)
        start = time.monotonic()
        self.assertEqual(process.communicate(timeout=120)[1], b"")
        duration = time.monotonic() - start
        self.assertEqual(process.returncode, 0)

        outcomes = collections.Counter()
        for run in range(self.RUNS):
            folder = self.folder(f"run {run}")
            path = os.path.join(folder, NAME)
            self.write(path, self.OLDER)
            self.write(os.path.join(folder, BACKUP), self.OLDER)
            moment = random.uniform(0, duration)
            process = self.started_at_work(folder)
            time.sleep(moment)  # when the save comes, not a wait for anything
            save_by_rename(path, self.SAVED)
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
        # Where the saves land depends on the machine's speed: a save during each step that puts
        # the new file in place is made for certain by test_set_aside and test_no_exchange.
        print(f"\nencrypt took {duration:.3f}s with slow renames; (exit, file) after "
              f"{self.RUNS} saves: {dict(outcomes)}", file=sys.stderr)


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
    """Two commands on one file at once (two copies of command-bench, as two users' programs
    would be): the first is stopped while it holds its lock, the second is started and finds the
    file locked, and then the first goes on. The second waits for the first, so both succeed and
    the file and the backup are what the two give one after the other."""

    ORIGINAL = b"".join(b"%062d\r\n" % i for i in range(16384))  # 1 MiB of CR LF lines

    def setUp(self):
        super().setUp()
        if not shutil.which("strace"):
            self.skipTest("needs strace")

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

    def test_a_second_command_waits_for_the_first(self):
        # Decrypt is given what encrypt wrote, so that it takes effect after encrypt.
        for pair, start in [(("encrypt", "encrypt"), self.ORIGINAL),
                            (("encrypt", "decrypt"), encrypted(self.ORIGINAL)),
                            (("decrypt", "encrypt"), encrypted(self.ORIGINAL))]:
            with self.subTest(pair=pair):
                folder = self.folder("-".join(pair))
                path = os.path.join(folder, NAME)
                self.write(path, start)
                trace = os.path.join(self.root, f"{'-'.join(pair)}.trace")
                self.write(trace, b"")
                # Only the calls on the file's folder, which is where the lock is taken: the
                # first command stops just after taking it.
                on_folder = ["strace", "-f", "-qq", "-P", os.path.realpath(folder),
                             "-e", "trace=flock"]
                first = self.start_command(
                    pair[0], NAME, folder, stderr=subprocess.PIPE,
                    tmp=self.folder(f"tmp {pair} first", 0o1777),
                    wrapper=[*on_folder, "-o", "/dev/null", "-e", "inject=flock:signal=SIGSTOP"])
                self.addCleanup(first.kill)
                held = started_program(first)
                wait_for(lambda: stopped(held) and holds_lock(held, folder),
                         "the first command to stop holding its lock")
                second = self.start_command(
                    pair[1], NAME, folder, stderr=subprocess.PIPE,
                    tmp=self.folder(f"tmp {pair} second", 0o1777),
                    wrapper=[*on_folder, "-o", trace])
                self.addCleanup(second.kill)
                wait_for(lambda: re.search(r"LOCK_EX\|LOCK_NB\) *= -1 EAGAIN", read(trace)),
                         "the second command to find the folder locked")
                os.kill(held, signal.SIGCONT)
                runs = [(p.returncode, err.decode())
                        for p, err in ((p, p.communicate(timeout=120)[1]) for p in (first, second))]
                self.assertEqual(runs, [(0, ""), (0, "")])
                entries = snapshot(folder)
                file = entries.pop(NAME)[1]
                backup = entries.pop(BACKUP, (None, None))[1]
                self.assertEqual(entries, {})
                self.assertEqual((file, backup), self.serial(start, *pair))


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
        wait_for(lambda: os.path.exists(backup) or process.poll() is not None, "the backup")
        self.assertTrue(os.path.exists(backup), "the command ended before its backup was seen")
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
