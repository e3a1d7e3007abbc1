"""Another program saves the file by rename just before the command puts its new text in place,
so the command finds the other program's save in the place of the file it read, and then every
later rename fails (strace injects EIO into each one after the first). The other program's text
must never be left under a hidden name of the program's, which the next command in the folder
removes as a leftover: it stays under a name the user sees, and the message names it."""

import os
import re
import subprocess

from coding import encrypted
from faultkit import FaultCase, lines_of, needs_root, save_by_rename, snapshot

NAME, BACKUP, OTHER = "notes.txt", "notes.bak", "other.txt"
ORIGINAL = lines_of(1024)
# Every call that syncs a file: the new text is synced before it is put in place, so a save
# during a hold of one of them comes just before.
SYNCS = "fsync,fdatasync"
LATER_RENAMES_FAIL = "rename,renameat,renameat2:error=EIO:when=2+"


def save(step):
    return b"saved by another program, %d\r\n" % step


def holders(folder, text):
    """The names in `folder` of the files that hold `text`."""
    return sorted(name for name, entry in snapshot(folder).items()
                  if isinstance(entry, tuple) and entry[1] == text)


@needs_root
class DisplacedSaveTest(FaultCase):
    MOUNTS = {"ext4": lambda case: case.mount_ext4("ext4"),
              "XFS": lambda case: case.mount_xfs("xfs", 512 * 2**20)}
    CASES = [
        # command, the file it is given, a backup there beforehand
        ("encrypt", ORIGINAL, True),
        ("decrypt", encrypted(ORIGINAL), False),
    ]

    def test_a_displaced_save_keeps_a_name_the_user_sees(self):
        self.need("strace")
        for fs, mount_on in self.MOUNTS.items():
            with self.subTest(fs):
                mount = mount_on(self)
                for command, given, backed_up in self.CASES:
                    with self.subTest(fs, command=command):
                        self.check_each_step(mount, command, given, backed_up)

    def check_each_step(self, mount, command, given, backed_up):
        folder = {}

        def start(step, attempt, wrapper):
            folder["now"] = os.path.join(mount, f"{command} {step} {attempt}")
            os.mkdir(folder["now"])
            self.write(os.path.join(folder["now"], NAME), given)
            if backed_up:
                self.write(os.path.join(folder["now"], BACKUP), b"an older backup\n")
            self.write(os.path.join(folder["now"], OTHER), b"another text\n")
            return self.start_command(command, NAME, folder["now"], stderr=subprocess.PIPE,
                                      wrapper=wrapper)

        def act(step):
            save_by_rename(os.path.join(folder["now"], NAME), save(step))
            return save(step)

        def check(text, code, err):
            first = holders(folder["now"], text)
            # The next command in the folder, on another file.
            run = self.run_command("encrypt", OTHER, folder["now"])
            then = holders(folder["now"], text)
            seen = [name for name in then if not name.startswith(".")]
            self.assertTrue(seen, f"the save was under {first} after the command; after the "
                                  f"next one ({run}) it is under {then}")
            if NAME not in first:
                # By its name or its path.
                self.assertTrue(any(re.search(f"“([^”]*/)?{re.escape(name)}”", err)
                                    for name in seen), f"the message does not name {seen}")

        self.at_each_hold(SYNCS, 0.5, start, act, check, inject=[LATER_RENAMES_FAIL])
