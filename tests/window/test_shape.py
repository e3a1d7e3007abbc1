"""The window on a real X server: placed in the centre, sized from twips, cut to an ellipse
with elliptical buttons, so that what lies outside the ellipses shows and takes presses."""
import unittest

from window_places import DECRYPT, ENCRYPT, EXIT, WINDOW
from xsession import BENEATH, SCREEN_HEIGHT, SCREEN_WIDTH, TITLE, WindowTestCase, near


class ShapeTest(WindowTestCase):
    def check_window(self, scale, size):
        program = self.started(scale=scale)
        x, y, width, height = program.geometry()
        self.assertEqual((width, height), size)
        self.assertEqual((x, y), ((SCREEN_WIDTH - width) // 2, (SCREEN_HEIGHT - height) // 2))
        layout = program.layout()
        shot = self.session.screenshot()

        # Outside the ellipse the recorder beneath shows, and takes the presses.
        for inset in (1, 4):
            for corner in layout.corners(WINDOW, inset):
                self.assertTrue(near(shot.pixel(*corner), BENEATH), (corner, shot.pixel(*corner)))
        for corner in layout.corners(WINDOW, 2):
            self.session.click(*corner)
            self.assertEqual(self.session.press_beneath(), corner)
        # Inside it nothing goes through, from the ends of the ellipse to its middle.
        for point in ((x + 3, y + height // 2), (x + width - 4, y + height // 2),
                      (x + width // 2, y + 2), (x + width // 2, y + height - 3)):
            self.assertFalse(near(shot.pixel(*point), BENEATH), point)
            self.session.click(*point)
        self.assertIsNone(self.session.press_beneath(timeout=0.5))

        # A button's corners show the background, which runs in horizontal bands: the same
        # colour as just left of the button, and nothing like the button's own face.
        for button in (ENCRYPT, DECRYPT, EXIT):
            left, top, button_width, button_height = layout.rect(button)
            for corner in layout.corners(button, 2):
                colour = shot.pixel(*corner)
                self.assertTrue(near(colour, shot.pixel(left - 3, corner[1]), 24), (corner, colour))
            red, green, blue = shot.pixel(left + button_width // 6, top + button_height // 2)
            self.assertGreater(red, green + 60)  # the face beside its label

        # A press at a button's corner lands on the window, not the button: had it clicked
        # encrypt, its message would now block the exit button, which a press in the middle
        # clicks.
        for corner in layout.corners(ENCRYPT, 2):
            self.session.click(*corner)
        program.click(EXIT)
        self.assertEqual(program.exit_code(), 0)
        self.assertEqual(self.session.windows(TITLE), [])

    def test_the_desktop_is_asked_for_no_frame_no_taskbar_entry_and_shown_an_icon(self):
        program = self.started()
        hints = self.session.run("xprop", "-id", program.window, "_NET_WM_STATE",
                                 "_MOTIF_WM_HINTS", "_NET_WM_WINDOW_TYPE", "_NET_WM_ICON")
        self.assertRegex(hints, r"_NET_WM_STATE\(ATOM\) = .*_NET_WM_STATE_SKIP_TASKBAR")
        # Motif hints: flags 0x2 (decorations given), then functions, then decorations: none.
        self.assertRegex(hints, r"_MOTIF_WM_HINTS\(_MOTIF_WM_HINTS\) = 0x2, 0x\w+, 0x0,")
        self.assertRegex(hints, r"_NET_WM_WINDOW_TYPE\(ATOM\) = .*_NET_WM_WINDOW_TYPE_NORMAL")
        self.assertRegex(hints, r"_NET_WM_ICON\(CARDINAL\) = \s*Icon \(\d+ x \d+\)")

    def test_at_96_dpi_the_window_is_355_by_108(self):
        self.check_window(1, (355, 108))

    def test_at_a_scale_of_1_25_the_window_is_444_by_135(self):
        self.check_window(1.25, (444, 135))


if __name__ == "__main__":
    unittest.main()
