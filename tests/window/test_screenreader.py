"""The window with Orca, the screen reader, reading it: the notice after a command is spoken as it
appears, though the keyboard is elsewhere, and Orca's command that reads the status bar finds it
later; Esc during a long command is acknowledged at once, before the command has given up."""
import os
import shutil
import unittest
from pathlib import Path

from accessibility import AccessibilityBus, children, role
from screenreader import ScreenReader
from slow_disk import SlowDisk
from window_places import ENCRYPT, NAME_BOX, bar_state
from xsession import WindowTestCase, wait_until

BUS = AccessibilityBus()


def setUpModule():
    BUS.start()


def tearDownModule():
    BUS.close()


class ScreenReaderTestCase(WindowTestCase):
    WINDOW_MANAGER = True

    def setUp(self):
        super().setUp()
        self.reader = ScreenReader(self.session)
        self.addCleanup(self.reader.close)
        self.reader.start()
        self.folder = Path(self.session.folder, "files")
        self.folder.mkdir()
        self.program = self.started(cwd=self.folder, env=BUS.environment())
        self.application = BUS.application(self.program.process.pid)
        self.reader.wait_to_say("文本文件名：", what="Orca to read the name box")

    def name_box(self):
        frame = next(c for c in children(self.application) if c is not None and role(c) == "frame")
        return next(c for c in children(frame) if role(c) == "text")

    def type_name(self, name):
        """Types the name into the box; keys reach the window only through Orca, after the
        clicks before them: the name is seen in the box before anything is clicked."""
        self.program.click(NAME_BOX)
        self.session.type(name)
        wait_until(lambda: self.name_box().queryText().getText(0, -1) == name, "the typed name")


class NoticeTest(ScreenReaderTestCase):
    def test_the_notice_is_spoken_as_it_appears_and_the_status_bar_reads_it(self):
        Path(self.folder, "notes.txt").write_bytes(b"hello\n")
        self.type_name("notes.txt")
        since = self.reader.mark()
        self.program.click(ENCRYPT)
        self.reader.wait_to_say("已加密，备份为 notes.bak", since)

        # Later, with the keyboard on another control, the status bar still holds it.
        self.session.key("Tab")
        self.reader.wait_to_say("浏览文件", since, what="Orca to follow the focus to browse")
        since = self.reader.mark()
        self.reader.read_status_bar()
        answer = self.reader.wait_to_say("statusbar", since, what="Orca to read the status bar")
        self.assertIn("已加密，备份为 notes.bak", answer)
        self.assertFalse([s for s in self.reader.spoken(since) if "not found" in s.lower()])


class CancelTest(ScreenReaderTestCase):
    def test_esc_is_acknowledged_before_the_command_gives_up(self):
        if not shutil.which("strace"):
            self.skipTest("needs strace, which makes the disk slow")
        # A command held up by a slow disk (strace), so that it is still at work when Esc comes.
        file = Path(self.folder, "long.txt")
        with open(file, "wb") as f:
            for _ in range(64):
                f.write(b"\n" * 2**20)
        disk = SlowDisk(self.program.process.pid)
        self.addCleanup(disk.let_go)
        self.type_name(file.name)
        since = self.reader.mark()
        self.program.click(ENCRYPT)
        wait_until(lambda: bar_state(self.session.screenshot(), self.program.layout())[0],
                   "the progress bar")
        self.session.key("Escape")
        self.reader.wait_to_say("已取消，文件保持原样", since, what="the cancel's end")
        said = self.reader.spoken(since)
        cancelling = [i for i, s in enumerate(said) if "正在取消…" in s]
        cancelled = [i for i, s in enumerate(said) if "已取消，文件保持原样" in s]
        self.assertTrue(cancelling, said)
        self.assertLess(cancelling[0], cancelled[0], said)
        self.assertEqual(sorted(os.listdir(self.folder)), ["long.txt"])


if __name__ == "__main__":
    unittest.main()
