"""Nothing is left behind: not by a failure in a folder that never lets a name go, not by any
signal that ends the program, nor by a file-size limit, on a file system without unnamed temporary
files, where the new text has a hidden name from the start."""

import collections
import errno
import os
import signal
import subprocess
import sys
import time

from coding import encrypted
from faultkit import FaultCase, describe, failure_message, lines_of, needs_root, snapshot

NAME, BACKUP = "notes.txt", "notes.bak"


@needs_root
class AppendOnlyFolderTest(FaultCase):
    """chattr +a on an ext4 folder: names may be added, none removed or replaced. The rewrite could
    never be put in place and nothing made there could be removed again, so the command is refused
    before it makes anything, with the refused step as its reason."""

    ORIGINAL = lines_of(1024)
    CASES = [
        # command, backup there beforehand
        ("encrypt", False),
        ("encrypt", True),
        ("decrypt", False),
    ]

    def test_an_append_only_folder_is_refused_and_keeps_what_it_had(self):
        disk = self.mount_ext4("disk")
        for number, (command, backed_up) in enumerate(self.CASES):
            with self.subTest(command=command, backed_up=backed_up):
                folder = os.path.join(disk, str(number))
                os.mkdir(folder)
                # Decrypt takes what encrypt wrote.
                self.write(os.path.join(folder, NAME), self.ORIGINAL if command == "encrypt"
                           else encrypted(self.ORIGINAL))
                if backed_up:
                    self.write(os.path.join(folder, BACKUP), b"older backup\n")
                subprocess.run(["chattr", "+a", folder], check=True)
                self.addCleanup(subprocess.run, ["chattr", "-a", folder])
                before = snapshot(folder)
                run = self.run_command(command, NAME, folder)
                self.assertEqual((run.code, run.err),
                                 (1, failure_message(command, NAME, "keeps names", NAME, errno.EPERM)))
                self.assertFolder(folder, before)


@needs_root
class SignalOnFuseTest(FaultCase):
    """Every signal that ends the program by default, at moments spread over an encrypt on a bindfs
    mount, which has no unnamed files: the backup and the new text are written under hidden names,
    which the command removes before it ends by the signal."""

    ORIGINAL = lines_of(8 * 2**20 // 64)
    MOMENTS = 3
    SIGNALS = (signal.SIGTERM, signal.SIGINT, signal.SIGHUP, signal.SIGUSR1, signal.SIGUSR2,
               signal.SIGALRM, signal.SIGPIPE, signal.SIGVTALRM, signal.SIGPROF, signal.SIGRTMIN)

    def test_a_signal_leaves_no_hidden_file(self):
        work, _ = self.mount_bindfs("fuse")
        path = os.path.join(work, NAME)
        coded = encrypted(self.ORIGINAL)

        def fresh():
            for entry in os.listdir(work):
                os.unlink(os.path.join(work, entry))
            self.write(path, self.ORIGINAL)

        # The moments are counted from when the command holds its lock, past the program's
        # start, over the span an uninterrupted run takes from then.
        fresh()
        process = self.start_command("encrypt", NAME, work, stderr=subprocess.PIPE)
        self.wait_inside(process, work)
        start = time.monotonic()
        self.assertEqual(process.communicate(timeout=120)[1], b"")
        duration = time.monotonic() - start
        self.assertEqual(process.returncode, 0)

        def state(entry):
            return {None: "absent", (0o644, self.ORIGINAL): "former",
                    (0o644, coded): "encrypted"}.get(entry) or describe(entry)

        outcomes = collections.Counter()
        for sent in self.SIGNALS:
            for moment in range(self.MOMENTS):
                fresh()
                delay = duration * (moment + 0.5) / self.MOMENTS
                process = self.start_command("encrypt", NAME, work)
                self.wait_inside(process, work)
                time.sleep(delay)  # when the signal strikes, not a wait for anything
                process.send_signal(sent)
                ended_by_it = process.wait(timeout=120) == -sent
                entries = snapshot(work)
                file, copy = state(entries.pop(NAME, None)), state(entries.pop(BACKUP, None))
                outcomes[(sent.name, ended_by_it)] += 1
                with self.subTest(signal=sent.name, delay=f"{delay:.3f}s"):
                    self.assertEqual(entries.keys(), set(), "left in the folder")
                    self.assertIn(file, ("former", "encrypted"))
                    self.assertIn(copy, ("absent", "former"))
        print(f"\nencrypt on bindfs took {duration:.2f}s; (signal, ended by it): "
              f"{dict(outcomes)}", file=sys.stderr)
        for sent in self.SIGNALS:
            self.assertGreater(outcomes[(sent.name, True)], 0, outcomes)

    def test_a_file_size_limit_fails_the_command_with_a_message(self):
        """ulimit -f below the size of the new text: the write fails, the command says so, and
        the folder is as it was."""
        work, _ = self.mount_bindfs("fuse")
        limit = len(self.ORIGINAL) // 2
        for command, backed_up in (("encrypt", True), ("decrypt", False)):
            with self.subTest(command=command):
                for entry in os.listdir(work):
                    os.unlink(os.path.join(work, entry))
                self.write(os.path.join(work, NAME), self.ORIGINAL if command == "encrypt"
                           else encrypted(self.ORIGINAL))
                if backed_up:
                    self.write(os.path.join(work, BACKUP), b"older backup\n")
                before = snapshot(work)
                run = self.run_command(command, NAME, work,
                                       wrapper=["prlimit", f"--fsize={limit}"])
                self.assertEqual((run.code, run.err),
                                 (1, failure_message(command, NAME, "write", NAME, errno.EFBIG)))
                self.assertFolder(work, before)
