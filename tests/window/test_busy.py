"""The window while a long encrypt runs, without a window manager and under openbox: it repaints,
answers the window manager's ping and can be dragged by its background, shows its progress from
the start to the end, and acts on no click or key, neither then nor afterwards, but Esc, which
cancels the command and leaves the window open, and a request to close it, which cancels the
command and then closes it: either way the file is as it was and nothing is left beside it.

The command is made long by a slow disk rather than by a large file: strace holds each of the
program's calls that wait for the disk, until the test has done its part and lets the disk go.
However quick or loaded the machine, the command runs for as long as the test needs it to."""
import os
import shutil
import subprocess
import threading
import unittest
from pathlib import Path

from coding import encrypt
from window_places import (BROWSE, DECRYPT, ENCRYPT, EXIT, NAME_BOX, NOTICE, PROGRESS_BAR,
                           bar_state, focus_ring_shown, text_columns)
from slow_disk import SlowDisk
from xsession import TIMEOUT, WindowTestCase, near, wait_until

WM_REQUEST = os.environ.get("WM_REQUEST", "")
MiB = 2**20
# A file of empty lines, which encrypt writes in many pieces.
SIZE = 64 * MiB
# What encrypt makes of a MiB of empty lines.
ENCRYPTED_MIB = encrypt(b"\r\n") * MiB


class LongCommandCase(WindowTestCase):
    def setUp(self):
        if not shutil.which("strace"):
            self.skipTest("needs strace, which makes the disk slow")
        super().setUp()
    def wm_request(self, request, program):
        """Sends the window what a window manager sends it; answers whether that went well."""
        return subprocess.run([WM_REQUEST, request, program.window], env=self.session.env,
                              capture_output=True, timeout=TIMEOUT).returncode == 0

    def encrypt_long_file(self, during):
        """Starts the program on a slow disk and encrypts a file of empty lines, then calls
        during(program), which acts on the window while the command runs, calls
        self.still_running() once it has, and lets the disk go (wait_for_the_end)."""
        self.file = Path(self.session.runtime_folder(), "long.txt")
        self.lines = SIZE
        with open(self.file, "wb") as f:
            for _ in range(SIZE // MiB):
                f.write(b"\n" * MiB)
        self.inode = self.file.stat().st_ino
        # Started in the file's folder, so that the name is short and all of it shows.
        program = self.started(cwd=self.file.parent)
        self.disk = SlowDisk(program.process.pid)
        self.addCleanup(self.disk.let_go)
        program.click(NAME_BOX)
        self.session.type(self.file.name)
        wait_until(lambda: text_columns(self.session.screenshot(), program.layout()) > 20,
                   "the typed name")
        program.click(ENCRYPT)
        during(program)

    def running(self):
        """Whether the command is still at work: the file is replaced only at its very end."""
        return self.file.stat().st_ino == self.inode

    def still_running(self):
        self.assertTrue(self.running(), "the command ended while the disk was held")

    def wait_for_the_end(self, program):
        """Lets the disk go and waits for the file to be replaced, then for the progress bar to
        go: the command has ended only then."""
        self.disk.let_go()
        wait_until(lambda: not self.running(), "the file to be replaced", timeout=600)
        program.command_ended()

    def assertEncryptedOnce(self):
        """The file holds exactly the encrypted text, with nothing left beside it."""
        self.assertEqual(sorted(os.listdir(self.file.parent)), ["long.bak", "long.txt"])
        self.assertEqual(self.file.stat().st_size, 2 * self.lines)
        with open(self.file, "rb") as f:
            for number in range(2 * self.lines // len(ENCRYPTED_MIB)):
                if f.read(len(ENCRYPTED_MIB)) != ENCRYPTED_MIB:
                    self.fail(f"the file is not the encrypted text at MiB {2 * number}")

    def assertAsItWas(self):
        """The file is the very file it was, and alone in its folder."""
        self.assertEqual(sorted(os.listdir(self.file.parent)), ["long.txt"])
        self.assertEqual(self.file.stat().st_ino, self.inode)
        self.assertEqual(self.file.stat().st_size, self.lines)
        with open(self.file, "rb") as f:
            for number in range(self.lines // MiB):
                if f.read(MiB) != b"\n" * MiB:
                    self.fail(f"the file is not as it was at MiB {number}")

    def where_the_drag_left(self, program, x, y):
        """Waits for the window to come to rest where a drag that moved the pointer to put its
        corner at (x, y) leaves it, and answers its geometry. Without a window manager the window
        follows the pointer itself, exactly. A window manager moves it from where the pointer is
        when the program asks it to, which may be some steps into the drag on a loaded machine
        (strace, holding the disk, slows the window's own calls a little too): the window follows
        at least the second half of the drag, never further than the pointer, and then rests."""
        if not self.WINDOW_MANAGER:
            return wait_until(lambda: (lambda g: g[:2] == (x, y) and g)(program.geometry()),
                              "the window to follow the drag")
        readings = []

        def at_rest():
            readings.append(program.geometry())
            g = readings[-1]
            return (x - 8 <= g[0] <= x + 40 and y - 25 <= g[1] <= y + 5 and
                    len(readings) > 1 and readings[-2] == g and g)
        return wait_until(at_rest, "the window to follow the drag and rest")

    def shown_bar(self, program):
        """Waits for the command's progress bar."""
        wait_until(lambda: not self.running() or
                   bar_state(self.session.screenshot(), program.layout())[0], "the progress bar")
        self.still_running()


class BusyWindowTests:
    """The tests, for a session with and one without a window manager."""

    def test_the_progress_bar_rises_through_the_command_and_input_is_dropped(self):
        samples = []

        def sample(program):
            """Screenshots of the bar while the command runs; each kept only if the command
            still ran once it was taken."""
            while self.running():
                state = bar_state(self.session.screenshot(), program.layout())
                if self.running():
                    samples.append(state)

        def during(program):
            self.shown_bar(program)
            sampler = threading.Thread(target=sample, args=(program,))
            sampler.start()
            self.addCleanup(sampler.join)
            layout = program.layout()
            typed = text_columns(self.session.screenshot(), layout)
            # A click on decrypt, and text typed into the name box: none of it is acted on.
            program.click(DECRYPT)
            program.click(NAME_BOX)
            self.session.key("End")
            self.session.type("more")
            wait_until(lambda: len(samples) >= 10, "screenshots of the bar")
            self.still_running()
            self.wait_for_the_end(program)
            sampler.join()
            # Still alive, and nothing was replayed once the command had ended.
            self.assertIsNone(program.process.poll())
            # The typed text would add some 20 columns of ink; the cursor blinks.
            self.assertLess(text_columns(self.session.screenshot(), layout), typed + 8)
            self.assertEncryptedOnce()
            program.click(EXIT)
            self.assertEqual(program.exit_code(), 0)
            self.assertEncryptedOnce()

        self.encrypt_long_file(during)
        self.assertGreaterEqual(len(samples), 5)
        shown = [filled for visible, filled in samples if visible]
        self.assertGreaterEqual(len(shown), 0.9 * len(samples), samples)
        self.assertEqual(shown, sorted(shown), "the bar fell back")

    def test_it_repaints_answers_pings_and_can_be_dragged(self):
        def during(program):
            self.shown_bar(program)
            x, y, width, height = program.geometry()
            layout = program.layout()

            def window_pixels():
                """The window's pixels but its controls': the progress bar moves, the name box's
                cursor blinks, and a button's focus ring shows only while the window is active."""
                shot = self.session.screenshot()
                hidden = [layout.rect(place)
                          for place in (PROGRESS_BAR, NAME_BOX, BROWSE, ENCRYPT, DECRYPT, EXIT)]
                return [shot.pixel(px, py) for py in range(y, y + height)
                        for px in range(x, x + width)
                        if not any(hx <= px < hx + hw and hy <= py < hy + hh
                                   for hx, hy, hw, hh in hidden)]

            before = window_pixels()
            # Another window over the window, then moved away.
            cover = subprocess.Popen([os.environ["PRESS_RECORDER"]], env=self.session.env,
                                     stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL)
            self.addCleanup(cover.wait)
            self.addCleanup(cover.kill)
            covered = wait_until(lambda: subprocess.run(
                ["xdotool", "search", "--onlyvisible", "--pid", str(cover.pid)],
                env=self.session.env, capture_output=True, text=True).stdout.split(),
                "the covering window")
            wait_until(lambda: near(self.session.screenshot().pixel(x + width // 2, y + 3),
                                    (0, 128, 128)), "the window to be covered")
            for window in covered:
                self.session.xdotool("windowmove", window, x + width + 100, 0)
            wait_until(lambda: window_pixels() == before, "the window to be painted again",
                       timeout=3)
            self.still_running()

            self.assertTrue(self.wm_request("ping", program), "no answer to the ping")
            self.still_running()

            # Dragged by its background, above the label.
            start = (x + width // 2, y + 12)
            self.session.xdotool("mousemove", "--sync", *start, "mousedown", 1)
            for step in range(1, 11):
                self.session.xdotool("mousemove", "--sync", start[0] - 8 * step,
                                     start[1] + 5 * step)
            self.session.xdotool("mouseup", 1)
            moved = self.where_the_drag_left(program, x - 80, y + 50)
            self.assertEqual(moved[2:], (width, height))
            self.still_running()
            self.wait_for_the_end(program)
            self.assertEncryptedOnce()
            # The drag is over: the window stays where it is, and a click on it is a click.
            self.session.xdotool("mousemove", "--sync", 10, 10)
            self.assertEqual(program.geometry(), moved)
            program.click(EXIT)
            self.assertEqual(program.exit_code(), 0)

        self.encrypt_long_file(during)

    def test_a_click_while_busy_moves_no_focus_and_no_key_acts_on_it_afterwards(self):
        def during(program):
            self.shown_bar(program)
            program.click(DECRYPT)  # dropped, and the keyboard stays where it was
            self.still_running()
            self.wait_for_the_end(program)
            layout = program.layout()
            wait_until(lambda: text_columns(self.session.screenshot(), layout, NOTICE) > 20,
                       "the notice")
            self.assertFalse(focus_ring_shown(self.session.screenshot(), layout, DECRYPT))
            encrypted = self.file.stat().st_ino
            typed = text_columns(self.session.screenshot(), layout)
            # Space, which would press a button that had the keyboard, then two letters, which
            # show in the name box if it has the keyboard: whichever comes first ends the wait.
            self.session.key("space")
            self.session.type("xx")
            wait_until(lambda: self.file.stat().st_ino != encrypted or
                       text_columns(self.session.screenshot(), layout) > typed + 6,
                       "the keys to be taken")
            self.assertEqual(self.file.stat().st_ino, encrypted, "decrypt ran")
            self.assertEncryptedOnce()
            self.assertFalse(any(focus_ring_shown(self.session.screenshot(), layout, button)
                                 for button in (BROWSE, ENCRYPT, DECRYPT, EXIT)))

        self.encrypt_long_file(during)

    def test_esc_cancels_and_the_window_stays(self):
        def during(program):
            self.shown_bar(program)
            program.click(DECRYPT)  # dropped
            self.session.key("Escape")
            # The notice takes the bar's row at once (正在取消…), and says more once the command
            # has given up (已取消，文件保持原样): twice the ink.
            wait_until(lambda: not bar_state(self.session.screenshot(), program.layout())[0]
                       and text_columns(self.session.screenshot(), program.layout(),
                                        NOTICE) > 80, "the notice of the cancel")
            self.assertAsItWas()
            self.assertIsNone(program.process.poll())
            # The window still works: exit ends it.
            program.click(EXIT)
            self.assertEqual(program.exit_code(), 0)
            self.assertAsItWas()

        self.encrypt_long_file(during)

    def test_a_close_request_cancels_then_closes(self):
        def during(program):
            self.shown_bar(program)
            program.click(DECRYPT)
            self.close(program)
            # The disk is still held: only a cancel lets the program end now.
            self.assertEqual(program.exit_code(), 0)
            self.assertAsItWas()

        self.encrypt_long_file(during)


class WithoutWindowManagerTest(BusyWindowTests, LongCommandCase):
    def close(self, program):
        """A request to close, as a window manager or a task bar sends it."""
        self.session.key("alt+F4")  # no window manager to act on it: only a key
        self.assertTrue(self.wm_request("close", program))


class UnderOpenboxTest(BusyWindowTests, LongCommandCase):
    WINDOW_MANAGER = True

    def close(self, program):
        self.session.key("alt+F4")


if __name__ == "__main__":
    unittest.main()
