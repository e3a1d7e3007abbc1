"""Files dropped on the real window the way a file manager drops them: an X drag and drop of a
text/uri-list from another program (the drag source). One local file goes into the name box and
enables encrypt and decrypt, as a browse that yields a file does; a folder, two files, plain text
or a web address are refused and change nothing but a notice that says why, which a screen reader
reads from the status bar; so is a name holding a NUL byte, which names no file."""
import os
import subprocess
import unittest
from pathlib import Path

from accessibility import AccessibilityBus, children, role
from coding import encrypted
from window_places import DECRYPT, ENCRYPT, NAME_BOX, WINDOW
from xsession import MESSAGE_TITLE, WindowTestCase, wait_until

BUS = AccessibilityBus()


def setUpModule():
    BUS.start()


def tearDownModule():
    BUS.close()

DRAG_SOURCE = os.environ.get("DRAG_SOURCE", "")
PLAIN = b"hello\r\n"
CODED = encrypted(PLAIN)


class DropTest(WindowTestCase):
    def setUp(self):
        if not DRAG_SOURCE:
            raise unittest.SkipTest("DRAG_SOURCE names the drag source")
        super().setUp()
        self.program = self.started(env=BUS.environment())
        self.application = BUS.application(self.program.process.pid)
        self.layout = self.program.layout()
        self.folder = os.path.join(self.session.folder, "files")
        os.mkdir(self.folder)
        os.mkdir(self.path("folder"))
        for name in ("a.txt", "b.txt", "c.txt"):
            Path(self.folder, name).write_bytes(PLAIN)

    def path(self, name):
        return os.path.join(self.folder, name)

    def read(self, name):
        return Path(self.folder, name).read_bytes()

    def drop(self, *items, taken):
        """Drags `items` from a new drag source onto the middle of the window, which is the name
        box, and checks what the drag source was told. A taken drop ends once the window has
        finished with it."""
        with open(self.path("answers"), "w") as output:
            source = subprocess.Popen([DRAG_SOURCE, *items], cwd=self.folder, env=self.session.env,
                                      stdout=output, stderr=subprocess.DEVNULL)
        self.addCleanup(source.kill)
        window = wait_until(lambda: self.session.windows("drag source"), "the drag source")[0]
        x, y, width, height = self.session.geometry(window)
        self.session.xdotool("mousemove", "--sync", x + width // 2, y + height // 2, "mousedown", 1)
        target_x, target_y = self.layout.centre(WINDOW)
        for step in (4, 2, 1, 0):
            self.session.xdotool("mousemove", "--sync", target_x - 40 * step, target_y)
        # The whole window gives one answer for one drag, wherever the pointer is on it: its
        # first answer is the one the drop gets.
        answers = ("target takes", "target refuses")

        def first_answer():
            lines = self.read("answers").decode().splitlines()
            return next((line for line in lines if line in answers), None)
        first = wait_until(first_answer, f"the window to answer {items}")
        if taken and first == answers[0]:
            wait_until(lambda: b"offers link" in self.read("answers"),
                       f"the window to take {items}")
        self.session.xdotool("mouseup", 1)
        self.assertEqual(first, answers[0] if taken else answers[1], items)
        self.assertEqual(source.wait(timeout=15), 0)
        outcome = self.read("answers").decode().splitlines()[-1]
        self.assertEqual(outcome, "link" if taken else "ignore", items)

    def name_in_box(self):
        """The name box's text, copied to the clipboard through the keyboard. Keys come after any
        click before them, so whatever those clicks did is done by the time this answers."""
        self.program.click(NAME_BOX)
        self.session.key("ctrl+a", "ctrl+c")
        return wait_until(lambda: self.session.clipboard(), "the name on the clipboard")

    def encrypt_and_decrypt(self, name):
        """Encrypts and decrypts the file `name`, which the box names; both buttons are disabled
        after."""
        self.program.click(ENCRYPT)
        wait_until(lambda: self.read(name) == CODED, f"{name} to be encrypted")
        self.program.command_ended()
        self.program.click(DECRYPT)
        wait_until(lambda: self.read(name) == PLAIN, f"{name} to be decrypted")
        self.program.command_ended()

    def test_a_dropped_file_is_named_and_enables_both_buttons(self):
        self.drop("b.txt", taken=True)
        self.assertEqual(self.name_in_box(), self.path("b.txt"))
        self.encrypt_and_decrypt("b.txt")
        self.assertEqual(self.read("b.bak"), PLAIN)

        # Both buttons are disabled now: only the drop can have enabled them again.
        self.drop("a.txt", taken=True)
        self.assertEqual(self.name_in_box(), self.path("a.txt"))
        self.encrypt_and_decrypt("a.txt")
        self.assertEqual(self.read("b.txt"), PLAIN)

    def test_a_name_that_is_not_utf8_names_the_dropped_file(self):
        # The name box shows U+FFFD for the byte; the look-alike's name is those characters.
        folder = os.fsencode(self.folder)
        dropped, look_alike = b"caf\xe9.txt", b"caf\xef\xbf\xbd.txt"
        for beside in (False, True):
            with self.subTest(look_alike_beside=beside):
                for name in os.listdir(folder):
                    if name.startswith(b"caf"):
                        os.unlink(os.path.join(folder, name))
                files = {dropped: PLAIN}
                if beside:
                    files[look_alike] = b"look-alike\r\n"
                for name, data in files.items():
                    with open(os.path.join(folder, name), "wb") as f:
                        f.write(data)
                self.drop(dropped, taken=True)
                self.assertEqual(self.name_in_box(), self.path("caf\ufffd.txt"))
                self.program.click(ENCRYPT)
                files[dropped] = CODED
                files[b"caf\xe9.bak"] = PLAIN

                def cafe_files():
                    found = {}
                    for name in os.listdir(folder):
                        if name.startswith(b"caf"):
                            with open(os.path.join(folder, name), "rb") as f:
                                found[name] = f.read()
                    return found
                wait_until(lambda: cafe_files() == files, f"only {dropped!r} to be encrypted")
                self.assertEqual(self.session.windows(MESSAGE_TITLE), [])

    def notice(self):
        """What the window's status bar says."""
        frame = next(c for c in children(self.application) if c is not None and role(c) == "frame")
        return next(c for c in children(frame) if role(c) == "status bar").name

    def test_anything_but_one_local_file_changes_nothing_and_says_why(self):
        self.drop("a.txt", taken=True)
        self.encrypt_and_decrypt("a.txt")
        refused = [
            (("folder",), "不能放下：这是文件夹，不是文件"),
            (("b.txt", "c.txt"), "不能放下：一次只能放一个文件"),
            (("--text", self.path("b.txt")), "不能放下：拖来的不是文件"),
            (("https://example.com/b.txt",), "不能放下：只能放本机上的文件，不能放网址"),
            # The system would take the name only up to the NUL: b.txt, backed up as b.tx.bak.
            (("file://" + self.path("b.txt") + "%00.txt",), "不能放下：文件名中含有空字符"),
        ]
        for items, reason in refused:
            with self.subTest(items=items):
                self.drop(*items, taken=False)
                wait_until(lambda: self.notice() == reason, f"the notice {reason}")
                # Neither the name nor the buttons changed: the clicks do nothing.
                self.program.click(ENCRYPT)
                self.program.click(DECRYPT)
                self.assertEqual(self.name_in_box(), self.path("a.txt"))
                for name in ("a.txt", "b.txt", "c.txt"):
                    self.assertEqual(self.read(name), PLAIN, name)
                self.assertEqual(self.session.windows(MESSAGE_TITLE), [])


if __name__ == "__main__":
    unittest.main()
