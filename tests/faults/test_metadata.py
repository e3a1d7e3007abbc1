"""What a file carries besides its bytes, on the rewritten file and on its backup: its owner where
it can be kept, setuid and setgid only together with the owner, never a file capability, its access
list and its extended attributes. Where these cannot be carried the command fails and changes
nothing."""

import errno
import os
import stat
import struct
import subprocess

from coding import encrypted
from faultkit import FaultCase, failure_message, lines_of, needs_root, nobody, other_user, snapshot

NAME, BACKUP = "notes.txt", "notes.bak"
ORIGINAL = lines_of(1024)
# A file capability (CAP_NET_RAW, effective), as setcap writes it.
CAPABILITY = struct.pack("<5I", 0x02000001, 1 << 13, 0, 0, 0)


def access_list(path):
    return subprocess.run(["getfacl", "--omit-header", "--numeric", path], check=True,
                          capture_output=True).stdout.decode()


def attributes(path):
    return {name: os.getxattr(path, name) for name in os.listxattr(path)}


@needs_root
class OwnerTest(FaultCase):
    """A file of mode 6777 that belongs to another user, in a folder everyone may write."""

    def test_setuid_and_setgid_stay_only_with_their_owner(self):
        other = other_user()
        cases = [
            # who runs encrypt, whose the file and its backup are then, and their modes. The file
            # keeps its owner: a new file could not, so nobody's text goes over it, and the system
            # drops setuid and setgid as anyone but its owner writes it. The backup copy is
            # nobody's, without them, and its group, not the file's, gets no rights.
            ("nobody", nobody(), (other, nobody()), (0o777, 0o707)),
            ("root", None, (other, other), (0o6777, 0o6777)),
        ]
        for who, runner, owners, modes in cases:
            with self.subTest(who):
                folder = self.folder(f"shared by {who}", 0o777)
                path = os.path.join(folder, NAME)
                self.write(path, ORIGINAL)
                os.chown(path, *other)
                os.chmod(path, 0o6777)  # after the owner, whose change clears these bits
                run = self.run_command("encrypt", NAME, folder, user=runner)
                self.assertEqual(run.code, 0, run)
                self.assertFolder(folder, {NAME: (modes[0], encrypted(ORIGINAL)),
                                           BACKUP: (modes[1], ORIGINAL)})
                for name, owner in zip((NAME, BACKUP), owners):
                    status = os.stat(os.path.join(folder, name))
                    self.assertEqual((status.st_uid, status.st_gid), owner, name)

    def test_a_file_capability_is_never_carried(self):
        folder = self.folder("work")
        path = os.path.join(folder, NAME)
        self.write(path, ORIGINAL, 0o755)
        os.setxattr(path, "security.capability", CAPABILITY)
        run = self.run_command("encrypt", NAME, folder)
        self.assertEqual(run.code, 0, run)
        self.assertFolder(folder, {NAME: (0o755, encrypted(ORIGINAL)), BACKUP: (0o755, ORIGINAL)})
        for name in (NAME, BACKUP):
            self.assertNotIn("security.capability", os.listxattr(os.path.join(folder, name)))


@needs_root
class AccessListTest(FaultCase):
    """A file whose access list gives its group nothing and one named user read access, with a
    user.* attribute, on ext4."""

    def prepare(self, folder, owner, content=ORIGINAL):
        path = os.path.join(folder, NAME)
        self.write(path, content, 0o640)
        os.chown(path, *owner)
        uid, _ = other_user()
        subprocess.run(["setfacl", "-m", f"g::---,m::r--,u:{uid}:r--", path], check=True)
        os.setxattr(path, "user.note", b"kept with the file")
        return access_list(path), attributes(path)

    def test_the_access_list_and_attributes_stay_on_the_file_and_the_backup(self):
        disk = self.mount_ext4("disk")
        cases = [
            # who runs the command, as whom (None: root), the file's owner
            ("root", "encrypt", None, (0, 0)),
            ("the owner", "encrypt", nobody(), nobody()),
            ("root", "decrypt", None, (0, 0)),
        ]
        for number, (who, command, runner, owner) in enumerate(cases):
            with self.subTest(who, command=command):
                folder = os.path.join(disk, str(number))
                os.mkdir(folder)
                os.chmod(folder, 0o777)
                acl, attrs = self.prepare(
                    folder, owner, ORIGINAL if command == "encrypt" else encrypted(ORIGINAL))
                run = self.run_command(command, NAME, folder, user=runner)
                self.assertEqual(run.code, 0, run)
                names = [NAME, BACKUP] if command == "encrypt" else [NAME]
                self.assertEqual(sorted(os.listdir(folder)), sorted(names))
                for name in names:
                    path = os.path.join(folder, name)
                    self.assertEqual(access_list(path), acl, name)
                    self.assertEqual(attributes(path), attrs, name)
                    self.assertEqual(stat.S_IMODE(os.stat(path).st_mode), 0o640, name)

    def test_what_cannot_be_carried_fails_the_command_and_changes_nothing(self):
        # The backup goes next to a link on a mount without access lists and attributes; the
        # file it names is on ext4. Or an attribute only root may set, the command run by nobody.
        disk = self.mount_ext4("disk")
        bare, _ = self.mount_bindfs("bare", "--xattr-none")
        uid, _ = other_user()

        def with_access_list(path):
            subprocess.run(["setfacl", "-m", f"u:{uid}:r--", path], check=True)

        def with_attribute(path):
            os.setxattr(path, "user.note", b"x")

        def with_root_attribute(path):
            os.setxattr(path, "security.text-encryptor-test", b"x")

        cases = [
            # what the file has, its setup, run as, the step refused and on which name, the reason
            ("an access list", with_access_list, None, "copy", "link.bak", "EOPNOTSUPP"),
            ("a user.* attribute", with_attribute, None, "copy", "link.bak", "EOPNOTSUPP"),
            # The backup is the file's second name there, which needs nothing carried; the new
            # file is refused the attribute.
            ("an attribute only root may set", with_root_attribute, nobody(), "save", NAME,
             "EPERM"),
        ]
        for number, (what, setup, runner, step, refused, reason) in enumerate(cases):
            with self.subTest(what):
                target_folder = os.path.join(disk, str(number))
                os.mkdir(target_folder)
                os.chmod(target_folder, 0o777)
                target = os.path.join(target_folder, NAME)
                self.write(target, ORIGINAL, 0o666)
                os.chown(target, *(runner or (0, 0)))
                setup(target)
                if runner:
                    folder, name = target_folder, NAME
                else:
                    folder, name = os.path.join(bare, str(number)), "link.txt"
                    os.mkdir(folder)
                    os.symlink(target, os.path.join(folder, name))
                before = snapshot(folder), snapshot(target_folder), attributes(target)
                run = self.run_command("encrypt", name, folder, user=runner)
                error = getattr(errno, reason)
                self.assertEqual((run.code, run.err),
                                 (1, failure_message("encrypt", name, step, refused, error)))
                self.assertEqual((snapshot(folder), snapshot(target_folder), attributes(target)),
                                 before)

    def test_a_file_with_nothing_to_carry_is_no_failure_there(self):
        bare, _ = self.mount_bindfs("bare", "--xattr-none")
        self.write(os.path.join(bare, NAME), ORIGINAL)
        run = self.run_command("encrypt", NAME, bare)
        self.assertEqual(run.code, 0, run)
        self.assertFolder(bare, {NAME: (0o644, encrypted(ORIGINAL)), BACKUP: (0o644, ORIGINAL)})
