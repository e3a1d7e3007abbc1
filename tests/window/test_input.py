"""The window on a real X server driven by pointer and keys: dragging by the background,
the keyboard focus and its Tab order, the keyboard back in the name box after every message box
and file dialog, and a single running copy."""
import os
import signal
import tempfile
import unittest
from pathlib import Path

from window_places import (BROWSE, BUTTONS_IN_TAB_ORDER, DECRYPT, ENCRYPT, EXIT, NAME_BOX,
                           focus_ring_shown, text_columns)
from xsession import MESSAGE_TITLE, TITLE, WindowTestCase, wait_until

DIALOG_TITLE = "请选择文本文件名"


class DragTest(WindowTestCase):
    def drag(self, start, by):
        self.session.xdotool("mousemove", "--sync", *start, "mousedown", 1)
        for step in range(1, 11):
            self.session.xdotool("mousemove", "--sync", start[0] + by[0] * step // 10,
                                 start[1] + by[1] * step // 10)
        self.session.xdotool("mouseup", 1)

    def test_dragging_the_background_moves_the_window_by_the_drag(self):
        program = self.started()
        x, y, width, height = program.geometry()
        # Dragging from the name box or a button moves nothing, and clicks nothing.
        self.drag(program.layout().centre(NAME_BOX), (40, 40))
        self.drag(program.layout().centre(BROWSE), (30, -60))
        # The background, above the label: the window follows.
        self.drag((x + width // 2, y + 12), (-80, 50))
        moved = wait_until(lambda: program.geometry()[:2] != (x, y) and program.geometry(),
                           "the window to move")
        self.assertEqual(moved, (x - 80, y + 50, width, height))
        # Once released, the pointer moves on its own.
        self.session.xdotool("mousemove", "--sync", 10, 10)
        self.assertEqual(program.geometry(), moved)
        # The moved window still works where it now is.
        program.click(EXIT)
        self.assertEqual(program.exit_code(), 0)


class ClickTests:
    """A click on the background, with no move while the button is held, moves nothing: the
    pointer moved afterwards leaves the window where it is. Under openbox, with and without a
    compositing manager."""

    def test_a_click_on_the_background_moves_nothing(self):
        program = self.started()
        placed = program.geometry()
        x, y, width, height = placed
        layout = program.layout()
        for attempt in range(3):
            with self.subTest(attempt=attempt):
                self.session.click(x + width // 2, y + 12)  # above the label
                for point in ((x + 40, y + height + 60), (x + width + 80, y - 30),
                              (x + width // 2 + 30, y + 5)):
                    self.session.xdotool("mousemove", "--sync", *point)
                # A click and a key for the name box: once they have shown, the window has had
                # every move before them, and a window still moving with the pointer would
                # have taken the click to end its move instead.
                program.click(NAME_BOX)
                self.session.key("ctrl+a", "BackSpace")
                self.session.type("abc")
                wait_until(lambda: 10 < text_columns(self.session.screenshot(), layout) < 60,
                           "the letters in the name box")
                self.assertEqual(program.geometry(), placed)
                self.session.xdotool("mousemove", "--sync", 5, 5)
                self.assertEqual(program.geometry(), placed)
        program.click(EXIT)
        self.assertEqual(program.exit_code(), 0)


class ClickUnderOpenboxTest(ClickTests, WindowTestCase):
    WINDOW_MANAGER = True


class ClickUnderOpenboxWithACompositorTest(ClickTests, WindowTestCase):
    WINDOW_MANAGER = True
    COMPOSITOR = True


class KeyboardTest(WindowTestCase):
    def test_focus_starts_in_the_name_box_and_tab_walks_the_buttons(self):
        program = self.started()
        layout = program.layout()
        self.session.xdotool("mousemove", 5, 5)  # no tooltip over the window
        self.session.type("abcdefgh")
        typed = wait_until(lambda: text_columns(self.session.screenshot(), layout) > 20 and
                           text_columns(self.session.screenshot(), layout), "typed text")
        shot = self.session.screenshot()
        self.assertFalse(any(focus_ring_shown(shot, layout, b) for b in BUTTONS_IN_TAB_ORDER))

        for focused in BUTTONS_IN_TAB_ORDER:
            self.session.key("Tab")
            wait_until(lambda: focus_ring_shown(self.session.screenshot(), layout, focused),
                       f"the focus on the button at {focused}")
            shot = self.session.screenshot()
            for other in BUTTONS_IN_TAB_ORDER:
                if other != focused:
                    self.assertFalse(focus_ring_shown(shot, layout, other), (focused, other))

        # Round again to the name box, which selects its text: typing replaces it with more.
        self.session.key("Tab")
        self.session.type("ijklmnopqrstuvwxyz")
        wait_until(lambda: text_columns(self.session.screenshot(), layout) > typed + 20,
                   "typed text in the name box")
        # Space on the exit button presses it.
        self.session.key("shift+Tab", "space")
        self.assertEqual(program.exit_code(), 0)


class KeyboardBackTests:
    """After a message box or the file dialog, closed either way, the keys typed next go to the
    name box; under a window manager the window is the active one again. For a session with and
    one without a window manager."""

    def test_the_name_box_has_the_keyboard_after_every_box_and_dialog(self):
        program = self.started()
        layout = program.layout()
        folder = tempfile.mkdtemp(dir=self.session.folder)
        chosen = Path(folder, "chosen.txt")
        chosen.write_bytes(b"text\n")

        def focused(title):
            """Waits for the window of this title to have the keyboard."""
            window = wait_until(lambda: self.session.windows(title), title)[0]
            wait_until(lambda: self.session.xdotool("getwindowfocus").split() == [window],
                       f"the keyboard in {title}")

        def message(click, key):
            def steps():
                program.click(click)
                focused(MESSAGE_TITLE)
                self.session.key(key)
                wait_until(lambda: not self.session.windows(MESSAGE_TITLE), "the box to close")
            return steps

        def dialog(*keys):
            def steps():
                program.click(BROWSE)
                focused(DIALOG_TITLE)
                if keys:
                    self.session.type(str(chosen))
                self.session.key(*(keys or ("Escape",)))
                wait_until(lambda: not self.session.windows(DIALOG_TITLE), "the dialog to close")
            return steps

        cases = [
            ("empty name, Return", message(ENCRYPT, "Return")),
            ("empty name, Escape", message(DECRYPT, "Escape")),
            ("dialog cancelled", dialog()),
            ("dialog accepted", dialog("Return")),
        ]
        for case, steps in cases:
            with self.subTest(case):
                steps()
                # Keys typed before the window has the keyboard back would go to no window at
                # all, as they would for a person quicker than the screen.
                if self.WINDOW_MANAGER:
                    wait_until(lambda: self.active_window() == int(program.window),
                               "the window to be active")
                else:
                    wait_until(lambda: self.input_focus() == int(program.window),
                               "the window to have the keyboard")
                # The name box emptied and three letters typed: few columns of ink, where a
                # chosen name would show many.
                self.session.key("ctrl+a", "BackSpace")
                self.session.type("abc")
                wait_until(lambda: 10 < text_columns(self.session.screenshot(), layout) < 60,
                           "the typed letters alone in the name box")
                self.session.key("ctrl+a", "BackSpace")
                wait_until(lambda: text_columns(self.session.screenshot(), layout) < 3,
                           "the name box emptied")
        self.assertIsNone(program.process.poll())

    def active_window(self):
        return int(self.session.run("xprop", "-root", "_NET_ACTIVE_WINDOW").split()[-1], 16)

    def input_focus(self):
        """The window that has the X server's keyboard focus."""
        return int(self.session.xdotool("getwindowfocus", "-f").strip())


class KeyboardBackWithoutWindowManagerTest(KeyboardBackTests, WindowTestCase):
    pass


class KeyboardBackUnderOpenboxTest(KeyboardBackTests, WindowTestCase):
    WINDOW_MANAGER = True


class SingleInstanceTest(WindowTestCase):
    def test_a_second_start_shows_nothing_and_leaves_the_first_working(self):
        runtime = self.session.runtime_folder()
        first = self.started(runtime_folder=runtime)
        second = self.start(runtime_folder=runtime)
        self.assertEqual(second.exit_code(), 0)
        self.assertEqual(self.session.windows(TITLE), [first.window])
        # The first still takes input and ends by its exit button.
        layout = first.layout()
        first.click(NAME_BOX)
        self.session.type("still here")
        wait_until(lambda: text_columns(self.session.screenshot(), layout) > 20, "typed text")
        first.click(EXIT)
        self.assertEqual(first.exit_code(), 0)

    def test_a_copy_killed_outright_does_not_keep_the_next_from_starting(self):
        runtime = self.session.runtime_folder()
        first = self.started(runtime_folder=runtime)
        os.kill(first.process.pid, signal.SIGKILL)
        first.process.wait()
        wait_until(lambda: not self.session.windows(TITLE), "the killed copy's window to go")
        self.assertTrue(os.listdir(runtime), "the killed copy left no lock behind to take over")
        after = self.started(runtime_folder=runtime)
        after.click(EXIT)
        self.assertEqual(after.exit_code(), 0)


if __name__ == "__main__":
    unittest.main()
