"""The window on a real X server: placed in the centre, sized from twips, cut to an ellipse
with elliptical buttons, so that what lies outside the ellipses shows and takes presses. Without
a compositing manager the ellipse is cut in whole device pixels; with one, its edge blends with
what lies beneath."""
import math
import unittest

from window_places import BROWSE, DECRYPT, ENCRYPT, EXIT, NAME_BOX, WINDOW
from xsession import (BENEATH, SCREEN_HEIGHT, SCREEN_WIDTH, TITLE, WindowTestCase, near,
                      wait_until)

OTHER_BENEATH = (200, 60, 20)


def ellipse_edge(width, height, row):
    """Where the ellipse inscribed in a box crosses the middle of one of its rows: the distance
    from the box's left edge, or None where the row's middle is outside the ellipse."""
    a, b = width / 2, height / 2
    dy = (row + 0.5 - b) / b
    return a - a * math.sqrt(1 - dy * dy) if dy * dy <= 1 else None


def inside(width, height, x, y, margin):
    """Whether pixel (x, y) of a box lies at least `margin` pixels inside its inscribed ellipse."""
    a, b = width / 2 - margin, height / 2 - margin
    return ((x + 0.5 - width / 2) / a) ** 2 + ((y + 0.5 - height / 2) / b) ** 2 <= 1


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

    def test_the_edge_steps_by_one_device_pixel_at_every_scale(self):
        for scale, size in ((1, (355, 108)), (2, (710, 216))):
            with self.subTest(scale=scale):
                program = self.started(scale=scale)
                try:
                    self.check_edge(program, size)
                finally:
                    program.kill()
                    wait_until(lambda: not self.session.windows(TITLE), "the window to go")

    def check_edge(self, program, size):
        x, y, width, height = program.geometry()
        self.assertEqual((width, height), size)
        shot = self.session.screenshot()
        # The first column of each row that shows the window, left of its middle.
        firsts = []
        for row in range(height):
            shown = [column for column in range(width // 2)
                     if not near(shot.pixel(x + column, y + row), BENEATH)]
            firsts.append(shown[0] if shown else None)
            edge = ellipse_edge(width, height, row)
            if edge is None:
                continue
            # Within a device pixel of the true ellipse on every row.
            self.assertIsNotNone(firsts[-1], row)
            self.assertLessEqual(abs(firsts[-1] - edge), 1.0, (row, firsts[-1], edge))
        # Steps of one device pixel: some rows differ from the next by one column, and the rows
        # do not go in pairs, as they would in pixels of twice the size.
        steps = [abs(b - a) for a, b in zip(firsts, firsts[1:]) if None not in (a, b)]
        self.assertIn(1, steps)
        self.assertTrue(any(firsts[row] != firsts[row + 1] for row in range(0, height, 2)))


class LegacyTitleTest(WindowTestCase):
    def test_the_titles_are_found_by_name_in_the_c_locale(self):
        """The window, its message box and its file dialog, by their legacy titles (WM_NAME),
        which tools that search for windows read."""
        program = self.start(env={"LANG": "C", "LC_ALL": "C", "LANGUAGE": None})
        wait_until(lambda: self.session.search("--name", f"^{TITLE}$"), "the window by its title")
        program.shown()
        for button, title, key in ((ENCRYPT, "提示", "Return"), (BROWSE, "请选择文本文件名", "Escape")):
            with self.subTest(title):
                program.click(button)
                wait_until(lambda: self.session.search("--name", f"^{title}$"),
                           f"the {title} window by its title")
                self.session.key(key)
                wait_until(lambda: not self.session.windows(title), f"the {title} window to go")


class CompositedShapeTest(WindowTestCase):
    COMPOSITOR = True

    def test_the_edge_blends_with_what_lies_beneath_and_only_the_ellipse_takes_presses(self):
        program = self.started()
        x, y, width, height = program.geometry()
        self.assertEqual((width, height), (355, 108))
        self.assertEqual((x, y), ((SCREEN_WIDTH - width) // 2, (SCREEN_HEIGHT - height) // 2))
        layout = program.layout()
        before = self.session.screenshot()
        self.session.colour_beneath(OTHER_BENEATH)
        after = self.session.screenshot()

        # The corners of the window's box show what lies beneath, whatever its colour.
        for inset in (0, 1, 4):
            for corner in layout.corners(WINDOW, inset):
                self.assertTrue(near(before.pixel(*corner), BENEATH, 2), corner)
                self.assertTrue(near(after.pixel(*corner), OTHER_BENEATH, 2), corner)
        # Along the edge the picture blends with it: such pixels change with the colour beneath
        # and equal neither colour. Well inside the ellipse nothing of it shows (the name box
        # aside, where the text cursor blinks).
        box_left, box_top, box_width, box_height = layout.rect(NAME_BOX)
        blended = 0
        for row in range(height):
            for column in range(width):
                point = (x + column, y + row)
                first, second = before.pixel(*point), after.pixel(*point)
                in_name_box = (box_left <= point[0] < box_left + box_width and
                               box_top <= point[1] < box_top + box_height)
                if inside(width, height, column, row, 2):
                    if not in_name_box:
                        self.assertEqual(first, second, point)
                elif (first != second and not near(first, BENEATH, 2) and
                      not near(second, OTHER_BENEATH, 2)):
                    blended += 1
        # At least one such pixel on each side of every row.
        self.assertGreaterEqual(blended, 2 * height)

        # Presses outside the ellipse reach the window beneath; inside, none does.
        for corner in layout.corners(WINDOW, 2):
            self.session.click(*corner)
            self.assertEqual(self.session.press_beneath(), corner)
        for point in ((x + 3, y + height // 2), (x + width // 2, y + 2)):
            self.session.click(*point)
        self.assertIsNone(self.session.press_beneath(timeout=0.5))
        program.click(EXIT)
        self.assertEqual(program.exit_code(), 0)


if __name__ == "__main__":
    unittest.main()
