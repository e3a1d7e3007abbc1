"""The window in a Wayland session, under weston. Where XWayland offers an X display the program
runs through it, centred as on X11; without one it runs on Wayland itself, where its corners are
transparent and the compositor places it. A platform the user names always wins."""
import subprocess
import unittest

from westonsession import (DESKTOP, SCREEN_HEIGHT, SCREEN_WIDTH, WestonSession,
                           box_of_everything_but)
from xsession import PROGRAM, TITLE, wait_until

WIDTH, HEIGHT = 355, 108


class WaylandTestCase(unittest.TestCase):
    XWAYLAND = False

    def setUp(self):
        if not PROGRAM:
            raise unittest.SkipTest("TEXT_ENCRYPTOR names the program")
        self.session = WestonSession(self.XWAYLAND)
        self.addCleanup(self.session.close)
        self.session.start()

    def start(self, **env):
        process = subprocess.Popen([PROGRAM], env={**self.session.env, **env},
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

        def end():
            process.kill()
            process.wait()
        self.addCleanup(end)
        return process

    def shown_box(self):
        """The box of the window once it is painted whole: everything on the screen but the
        desktop, the same on two screenshots in a row."""
        last = [None]

        def settled():
            box = box_of_everything_but(self.session.screenshot(), DESKTOP)
            done = box is not None and box == last[0]
            last[0] = box
            return done and box
        return wait_until(settled, "the window")

    def check_corners_and_picture(self, shot, x, y):
        """The desktop shows in the corners of the window's box, the picture inside it."""
        for inset in (0, 1, 4):
            for corner in ((x + inset, y + inset), (x + WIDTH - 1 - inset, y + inset),
                           (x + inset, y + HEIGHT - 1 - inset),
                           (x + WIDTH - 1 - inset, y + HEIGHT - 1 - inset)):
                self.assertEqual(shot.pixel(*corner), DESKTOP, corner)
        # The ends of the ellipse and its middle show the picture.
        for point in ((x + 3, y + HEIGHT // 2), (x + WIDTH - 4, y + HEIGHT // 2),
                      (x + WIDTH // 2, y + 2), (x + WIDTH // 2, y + HEIGHT // 2)):
            self.assertNotEqual(shot.pixel(*point), DESKTOP, point)


class NativeWaylandTest(WaylandTestCase):
    def test_without_xwayland_the_window_is_an_ellipse_on_wayland(self):
        self.assertNotIn("DISPLAY", self.session.env)
        self.start()
        x, y, width, height = self.shown_box()
        self.assertEqual((width, height), (WIDTH, HEIGHT))
        self.check_corners_and_picture(self.session.screenshot(), x, y)


class XWaylandTest(WaylandTestCase):
    XWAYLAND = True

    def test_with_xwayland_the_window_runs_through_it_centred(self):
        self.start()
        wait_until(lambda: self.session.x_windows(TITLE), "the window on XWayland")
        x, y = (SCREEN_WIDTH - WIDTH) // 2, (SCREEN_HEIGHT - HEIGHT) // 2
        # Painted once its middle shows the picture; weston draws a shadow around it.
        shot = wait_until(lambda: (lambda s: s.pixel(x + WIDTH // 2, y + HEIGHT // 2) != DESKTOP
                                   and s)(self.session.screenshot()), "the window")
        self.check_corners_and_picture(shot, x, y)

    def test_a_platform_the_user_names_wins(self):
        self.start(QT_QPA_PLATFORM="wayland")
        x, y, width, height = self.shown_box()
        self.assertEqual((width, height), (WIDTH, HEIGHT))
        self.check_corners_and_picture(self.session.screenshot(), x, y)
        self.assertEqual(self.session.x_windows(TITLE), [])


if __name__ == "__main__":
    unittest.main()
