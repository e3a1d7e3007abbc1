"""SIGKILL at many moments of an encrypt, counted from when it holds its lock: the file and its
backup are each whole, and nothing is left behind."""

import collections
import os
import shutil
import signal
import subprocess
import sys
import time

from coding import encrypted
from faultkit import FaultCase, describe, lines_of, snapshot, wait_for

KILLS = 40
LINES = 200 * 2**20 // 64  # 200 MiB of 64-byte lines


class KillDuringEncryptTest(FaultCase):
    def test_every_kill_leaves_the_file_former_or_encrypted(self):
        work = self.folder("work")
        original = lines_of(LINES)
        coded = encrypted(original)
        pristine = os.path.join(self.root, "pristine.txt")
        self.write(pristine, original)
        name, backup = "big.txt", "big.bak"

        def fresh_copy():
            for entry in os.listdir(work):
                os.unlink(os.path.join(work, entry))
            shutil.copyfile(pristine, os.path.join(work, name))

        def state(entry):
            return {None: "absent", (0o644, original): "former",
                    (0o644, coded): "encrypted"}.get(entry) or describe(entry)

        # Uninterrupted runs give the span the kills are spread over, from the moment the command
        # holds its lock (past the program's start) to its end: the shorter of two, as the first
        # may wait for the copy just written to reach the disk.
        durations = []
        for _ in range(2):
            fresh_copy()
            process = self.start_command("encrypt", name, work, stderr=subprocess.PIPE)
            self.wait_inside(process, work)
            start = time.monotonic()
            _, err = process.communicate(timeout=120)
            durations.append(time.monotonic() - start)
            self.assertEqual((process.returncode, err), (0, b""))
            self.assertFolder(work, {name: (0o644, coded), backup: (0o644, original)})
        duration = min(durations)

        outcomes = collections.Counter()
        for kill in range(KILLS):
            fresh_copy()
            delay = duration * (kill + 0.5) / KILLS
            process = self.start_command("encrypt", name, work)
            self.wait_inside(process, work)
            time.sleep(delay)  # when the kill strikes, not a wait for anything
            process.send_signal(signal.SIGKILL)  # does nothing once the command has ended
            killed = process.wait(timeout=120) == -signal.SIGKILL
            entries = snapshot(work)
            file, copy = state(entries.pop(name, None)), state(entries.pop(backup, None))
            outcomes[(killed, file, copy)] += 1
            with self.subTest(kill=kill, delay=f"{delay:.3f}s", killed=killed):
                # A hidden name of the rewrite left here would be a kill in the instant between
                # its link and its rename.
                self.assertEqual(entries.keys(), set(), "left in the folder")
                self.assertIn(file, ("former", "encrypted"))
                self.assertIn(copy, ("absent", "former"))
                if file == "encrypted":
                    self.assertEqual(copy, "former", "the backup comes before the rewrite")

        # Where the kills land depends on the machine's speed: the state between the backup and
        # the rewrite in place is shown for certain by the next test.
        print(f"\nencrypt of {len(original)} bytes took {duration:.2f}s; after each kill "
              "(killed, file, backup):", file=sys.stderr)
        for outcome, count in sorted(outcomes.items()):
            print(f"  {outcome}: {count}", file=sys.stderr)

    def test_a_kill_after_the_backup_is_linked_leaves_file_and_backup_whole(self):
        # The backup is a second name of the file until the new file takes the file's name: a
        # kill in between leaves one file with its two names.
        work = self.folder("work")
        original = lines_of(LINES)
        path, backup = os.path.join(work, "big.txt"), os.path.join(work, "big.bak")
        self.write(path, original)
        inode = os.stat(path).st_ino
        process = self.start_command("encrypt", "big.txt", work)
        # Polled without a pause: the kill is to land soon after the backup's link.
        wait_for(lambda: os.path.exists(backup) or process.poll() is not None, "the backup",
                 pause=0)
        process.send_signal(signal.SIGKILL)
        self.assertEqual(process.wait(timeout=120), -signal.SIGKILL, "ended before the kill")
        self.assertFolder(work, {"big.txt": (0o644, original), "big.bak": (0o644, original)})
        self.assertEqual((os.stat(path).st_ino, os.stat(backup).st_ino), (inode, inode))
