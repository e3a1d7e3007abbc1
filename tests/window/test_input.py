"""The window on a real X server driven by pointer and keys: dragging by the background,
the keyboard focus and its Tab order, and a single running copy."""
import os
import signal
import unittest

from window_places import (BROWSE, BUTTONS_IN_TAB_ORDER, EXIT, NAME_BOX, focus_ring_shown,
                           text_columns)
from xsession import TITLE, WindowTestCase, wait_until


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
