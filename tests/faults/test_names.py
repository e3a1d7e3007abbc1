"""What a name can lead to: links, unusual names, and things that are not files."""

import contextlib
import os
import stat

from coding import TEXT_BYTES, backup_name, encrypted
from faultkit import FaultCase, is_root, missing_message, needs_root, snapshot
from window_places import ENCRYPT, NAME_BOX
from xsession import TITLE, WindowTestCase, wait_until

# Every line ends in CR LF, so the text comes back exactly; every byte but NUL (no text has it)
# and LF is in it.
TEXT = ("第一行 line one\r\n\t-- two --\r\n".encode() +
        TEXT_BYTES.replace(b"\n", b"") + b"\r\n")
NAMES = [
    "my notes.txt",
    "笔记 二〇二四.txt",
    "-n.txt",
    # One of Qt's own options: it must reach the command as a name, never Qt as an option.
    "-reverse",
]


class SymbolicLinkTest(FaultCase):
    def test_the_target_is_rewritten_and_the_link_stays(self):
        for where, target in [("same folder", "target.txt"),
                              ("other folder", "../elsewhere/target.txt")]:
            with self.subTest(where):
                case = self.folder(where)
                work = os.path.join(case, "work")
                elsewhere = os.path.join(case, "elsewhere")
                os.mkdir(work)
                os.mkdir(elsewhere)
                self.write(os.path.normpath(os.path.join(work, target)), TEXT, 0o640)
                os.symlink(target, os.path.join(work, "link.txt"))

                def assertTarget(data):
                    held = {"link.txt": ("link", target), "link.bak": (0o640, TEXT)}
                    other = {}
                    (held if where == "same folder" else other)["target.txt"] = (0o640, data)
                    self.assertFolder(work, held)
                    self.assertFolder(elsewhere, other)

                run = self.run_command("encrypt", "link.txt", work)
                self.assertEqual(run.code, 0, run)
                assertTarget(encrypted(TEXT))
                run = self.run_command("decrypt", "link.txt", work)
                self.assertEqual(run.code, 0, run)
                assertTarget(TEXT)


class HardLinkTest(FaultCase):
    """The rewrite puts a new file under the name given; a second name of the former file is not
    that name, so it keeps the former bytes. Written in place, both names see the new bytes."""

    def test_the_other_name_keeps_the_former_bytes(self):
        work = self.folder("work")
        self.write(os.path.join(work, "notes.txt"), TEXT)
        os.link(os.path.join(work, "notes.txt"), os.path.join(work, "second name.txt"))
        run = self.run_command("encrypt", "notes.txt", work)
        self.assertEqual(run.code, 0, run)
        self.assertFolder(work, {"notes.txt": (0o644, encrypted(TEXT)),
                                 "notes.bak": (0o644, TEXT),
                                 "second name.txt": (0o644, TEXT)})
        self.assertEqual(os.stat(os.path.join(work, "notes.txt")).st_nlink, 1)

    @needs_root
    def test_written_in_place_both_names_change(self):
        work = self.folder("work", 0o755)  # refuses the unprivileged user's new files
        self.write(os.path.join(work, "notes.txt"), TEXT, 0o666)
        self.write(os.path.join(work, "notes.bak"), TEXT)
        os.link(os.path.join(work, "notes.txt"), os.path.join(work, "second name.txt"))
        run = self.run_command("encrypt", "notes.txt", work, as_nobody=True)
        self.assertEqual(run.code, 0, run)
        self.assertFolder(work, {"notes.txt": (0o666, encrypted(TEXT)),
                                 "notes.bak": (0o644, TEXT),
                                 "second name.txt": (0o666, encrypted(TEXT))})


class UnusualNameTest(FaultCase):
    def test_names_with_spaces_chinese_and_a_leading_dash(self):
        for number, name in enumerate(NAMES):
            with self.subTest(name):
                work = self.folder(f"work {number}")
                self.write(os.path.join(work, name), TEXT)
                run = self.run_command("encrypt", name, work)
                self.assertEqual(run.code, 0, run)
                self.assertFolder(work, {name: (0o644, encrypted(TEXT)),
                                         backup_name(name): (0o644, TEXT)})
                run = self.run_command("decrypt", name, work)
                self.assertEqual(run.code, 0, run)
                self.assertFolder(work, {name: (0o644, TEXT), backup_name(name): (0o644, TEXT)})


class NameNotUtf8Test(FaultCase):
    """A name whose bytes are not UTF-8 (caf\\xe9.txt, as a Latin-1 system writes it), alone and
    next to the look-alike whose name is what it shows as (caf\\ufffd.txt in UTF-8): the commands
    act on the file named, and only on it."""

    NAME, LOOK_ALIKE, BACKUP = b"caf\xe9.txt", b"caf\xef\xbf\xbd.txt", b"caf\xe9.bak"

    def test_the_file_named_and_no_other(self):
        for beside in (False, True):
            with self.subTest(look_alike_beside=beside):
                work = self.folder(f"beside {beside}")
                files = {self.NAME: TEXT}
                if beside:
                    files[self.LOOK_ALIKE] = b"the look-alike\r\n"
                for name, data in files.items():
                    with open(os.path.join(os.fsencode(work), name), "wb") as f:
                        f.write(data)
                for command, expected in [("encrypt", {self.NAME: encrypted(TEXT),
                                                       self.BACKUP: TEXT}),
                                          ("decrypt", {self.NAME: TEXT, self.BACKUP: TEXT})]:
                    run = self.run_command(command, self.NAME, work)
                    self.assertEqual(run.code, 0, run)
                    self.assertFolder(work, {os.fsdecode(name): (0o644, data)
                                             for name, data in {**files, **expected}.items()})


class NotARegularFileTest(FaultCase):
    """Whatever is not a regular file is reported missing at once: no command opens it, so none
    waits on a pipe or a device."""

    KINDS = [
        ("folder", os.mkdir),
        ("named pipe", os.mkfifo),
        ("device", lambda path: os.mknod(path, 0o666 | stat.S_IFCHR, os.makedev(1, 3))),
        ("link to a folder", lambda path: os.symlink(".", path)),
        ("link to nothing", lambda path: os.symlink("nothing here", path)),
    ]

    def test_the_missing_file_message_and_nothing_else(self):
        for what, make in self.KINDS:
            for command in ("encrypt", "decrypt"):
                with self.subTest(what, command=command):
                    if what == "device" and not is_root():
                        self.skipTest("making a device needs root")
                    work = self.folder(f"{what} {command}")
                    make(os.path.join(work, "thing.txt"))
                    before = snapshot(work)
                    run = self.run_command(command, "thing.txt", work, timeout=30)
                    self.assertEqual((run.code, run.err), (1, missing_message("thing.txt")))
                    self.assertFolder(work, before)

    def test_the_systems_null_device(self):
        for command in ("encrypt", "decrypt"):
            with self.subTest(command=command):
                run = self.run_command(command, "/dev/null", self.root, timeout=30)
                self.assertEqual((run.code, run.err), (1, missing_message("/dev/null")))
                self.assertFalse(os.path.lexists("/dev/.bak"))


class TypedNameTest(WindowTestCase, FaultCase):
    """The names typed into the box of the real program, on an X server of the test's own."""

    CHARACTERS = "".join(c for name in NAMES for c in name if not c.isascii())

    def test_typed_names_with_spaces_chinese_and_a_leading_dash(self):
        for number, name in enumerate(NAMES):
            with self.subTest(name):
                work = self.folder(f"typed {number}")
                self.write(os.path.join(work, name), TEXT)
                program = self.started(cwd=work, env={"LC_ALL": "C.UTF-8", "HOME": self.home})
                try:
                    program.click(NAME_BOX)
                    self.session.type(name)
                    program.click(ENCRYPT)
                    expected = {name: (0o644, encrypted(TEXT)), backup_name(name): (0o644, TEXT)}
                    with contextlib.suppress(AssertionError):  # assertFolder tells what differs
                        wait_until(lambda: snapshot(work) == expected, "the file to be encrypted",
                                   timeout=30)
                    self.assertFolder(work, expected)
                finally:
                    program.kill()
                    # Gone before the next copy starts, so that its window is the only one.
                    wait_until(lambda: not self.session.windows(TITLE), "the window to go")
