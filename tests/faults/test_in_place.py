"""Where the folder refuses new files (a folder of root's, 0555, holding nobody's own file and an
older backup; the commands run as nobody) the text is written over the file itself, after a
complete copy of the former text is kept in the user's state folder. The space for the text is
claimed before the first byte changes, also on btrfs, where writing over a file takes new room; a
long file name still leaves room for the copy's name; and the copy's removal is put on disk."""

import os
import re

from coding import assembled, encrypted
from faultkit import FaultCase, kept_as_before, lines_of, needs_root, nobody, snapshot

NAME, BACKUP = "notes.txt", "notes.bak"
OLDER_BACKUP = b"an older backup\n"
MiB = 2**20


def mixture(data, former, coded):
    """How `data` is made of the coded text and the former one, in words."""
    same = next((i for i, (a, b) in enumerate(zip(data, coded)) if a != b),
                min(len(data), len(coded)))
    zeros = len(data) - len(data.rstrip(b"\0"))
    return (f"{len(data)} bytes of {len(former)}: the first {same} as encrypted, "
            f"{zeros} zero bytes at the end")


@needs_root
class InPlaceCase(FaultCase):
    def in_place(self, parent, name, content):
        """`parent`/work, where nobody may not make files, holding nobody's file `name` with
        `content` and an older backup of root's."""
        folder = os.path.join(parent, "work")
        os.mkdir(folder)
        self.write(os.path.join(folder, name), content)
        os.chown(os.path.join(folder, name), *nobody())
        self.write(os.path.join(folder, name[:-4] + ".bak"), OLDER_BACKUP)
        os.chmod(folder, 0o555)
        return folder

    def state_folder(self):
        """Where the commands keep their copies: the state folder of the user's home."""
        state = os.environ.get("XDG_STATE_HOME")
        if not state or not os.path.isabs(state):
            state = os.path.join(self.home, ".local", "state")
        return os.path.join(state, "text-encryptor")


class FullDiskInPlaceTest(InPlaceCase):
    """btrfs writes the new bytes of a file somewhere else before it lets the old ones go, so a
    file written over needs room as large as the file; the disk has less. The command refuses
    before the first byte of the file changes."""

    ORIGINAL = lines_of(24 * MiB // 64)

    def test_too_little_room_is_refused_before_the_first_byte_changes(self):
        disk = self.mount_btrfs("btrfs")
        folder = self.in_place(disk, NAME, self.ORIGINAL)
        os.sync()
        # Another file takes the room but half the file's size.
        room = os.statvfs(disk)
        filler = os.open(os.path.join(disk, "filler"), os.O_WRONLY | os.O_CREAT, 0o600)
        try:
            os.posix_fallocate(filler, 0, room.f_bavail * room.f_frsize - len(self.ORIGINAL) // 2)
        finally:
            os.close(filler)
        os.sync()
        before = snapshot(folder)
        run = self.run_command("encrypt", NAME, folder, as_nobody=True)
        with open(os.path.join(folder, NAME), "rb") as f:
            now = f.read()
        self.assertTrue(now == self.ORIGINAL, f"the file holds "
                        f"{mixture(now, self.ORIGINAL, encrypted(self.ORIGINAL))}, after {run}")
        self.assertFolder(folder, before)
        self.assertEqual((run.code, run.err),
                         (1, kept_as_before("encrypt", NAME, "原因：磁盘空间不足")))
        state = self.state_folder()
        left = [entry for entry in os.listdir(state) if entry.startswith(NAME)] \
            if os.path.isdir(state) else []
        self.assertEqual(left, [], f"left in {state}")


class LongNameInPlaceTest(InPlaceCase):
    """A file name of 232 bytes (76 Chinese characters and .txt), the longest names leave little
    room: the copy of the former text still gets a name."""

    NAME = "长" * 76 + ".txt"
    ORIGINAL = lines_of(1024)

    def test_encrypt_and_decrypt_work(self):
        folder = self.in_place(self.root, self.NAME, self.ORIGINAL)
        backup = self.NAME[:-4] + ".bak"
        run = self.run_command("encrypt", self.NAME, folder, as_nobody=True)
        self.assertEqual((run.code, run.err), (0, ""), run.err)
        self.assertFolder(folder, {self.NAME: (0o644, encrypted(self.ORIGINAL)),
                                   backup: (0o644, OLDER_BACKUP)})
        run = self.run_command("decrypt", self.NAME, folder, as_nobody=True)
        self.assertEqual((run.code, run.err), (0, ""), run.err)
        self.assertFolder(folder, {self.NAME: (0o644, assembled(self.ORIGINAL)),
                                   backup: (0o644, OLDER_BACKUP)})


class RecoveryCopyTest(InPlaceCase):
    """The copy of the former text is removed once the new text is on disk, and its removal is put
    on disk too before the command ends (a sync of the state folder or of its file system), so
    that a power cut does not bring it back as a stale copy. Seen in the command's calls, with
    the files each one is on (strace -y)."""

    ORIGINAL = lines_of(1024)
    CALL = re.compile(r"^\d+\s+(\w+)\((.*)\)\s+=\s+(-?\d+)")

    def test_the_copy_is_removed_and_its_removal_synced(self):
        self.need("strace")
        folder = self.in_place(self.root, NAME, self.ORIGINAL)
        trace = os.path.join(self.root, "calls.trace")
        self.write(trace, b"", 0o666)  # strace runs as nobody
        run = self.run_command("encrypt", NAME, folder, as_nobody=True, wrapper=[
            "strace", "-f", "-qq", "-y", "-e", "signal=none", "-o", trace,
            "-e", "trace=unlink,unlinkat,fsync,fdatasync,syncfs"])
        self.assertEqual((run.code, run.err), (0, ""))
        state = self.state_folder()
        calls = []
        with open(trace, errors="replace") as f:
            for line in f:
                if found := self.CALL.match(line):
                    calls.append(found.groups())
        removals = [i for i, (name, args, result) in enumerate(calls)
                    if name.startswith("unlink") and result == "0" and self.in_state(args, state)]
        self.assertTrue(removals, f"no file removed from {state}")
        syncs = [(name, args) for name, args, result in calls[removals[-1] + 1:]
                 if result == "0" and self.syncs(name, args, state)]
        self.assertTrue(syncs, f"nothing synced after the copy's removal: "
                               f"{calls[removals[-1]:]}")
        self.assertEqual(os.listdir(state), [], f"left in {state}")

    @staticmethod
    def in_state(args, state):
        """Whether the arguments of unlink or unlinkat name a file in `state`."""
        paths = re.findall(r'(?:\d+<([^>]*)>, )?"([^"]*)"', args)
        return any(os.path.dirname(os.path.join(folder, name)) == state
                   for folder, name in paths)

    @staticmethod
    def syncs(name, args, state):
        """Whether fsync, fdatasync or syncfs with these arguments puts `state` on disk."""
        found = re.match(r"\d+<([^>]*)>", args)
        if not found:
            return False
        if name == "syncfs":
            return os.stat(found[1]).st_dev == os.stat(state).st_dev
        return found[1] == state
