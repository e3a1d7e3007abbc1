"""A Wayland compositor of its own for a test: weston with its headless backend, drawing into
memory, optionally with XWayland. Screenshots come from weston's screenshooter, which weston
only serves when started with --debug."""
import glob
import os
import re
import shutil
import subprocess
import tempfile
import unittest

from xsession import TIMEOUT, Screenshot, wait_until

DESKTOP = (0, 128, 128)  # the desktop's colour, from the configuration below
SCREEN_WIDTH, SCREEN_HEIGHT = 1024, 768
CONFIGURATION = """\
[shell]
background-color=0xff008080
panel-position=none
"""


class WestonSession:
    def __init__(self, xwayland=False):
        self.xwayland = xwayland
        self.folder = tempfile.mkdtemp(prefix="text-encryptor-wayland-test-")
        self.runtime = os.path.join(self.folder, "runtime")
        os.mkdir(self.runtime, 0o700)
        self.shots = os.path.join(self.folder, "shots")
        os.mkdir(self.shots)
        self.log = os.path.join(self.folder, "weston.log")
        self.server = None
        self.display = None  # XWayland's X display, when there is one

    def start(self):
        """Starts weston; raises SkipTest when it cannot start."""
        if not shutil.which("weston") or not shutil.which("weston-screenshooter"):
            raise unittest.SkipTest("weston is not installed")
        configuration = os.path.join(self.folder, "weston.ini")
        with open(configuration, "w") as out:
            out.write(CONFIGURATION)
        self.socket = "wayland-test"
        env = {k: v for k, v in os.environ.items()
               if k not in ("DISPLAY", "WAYLAND_DISPLAY", "WAYLAND_SOCKET")}
        env["XDG_RUNTIME_DIR"] = self.runtime
        with open(self.log, "w") as log:
            self.server = subprocess.Popen(
                ["weston", "--backend=headless-backend.so", "--use-pixman",
                 f"--width={SCREEN_WIDTH}", f"--height={SCREEN_HEIGHT}", "--debug",
                 f"--socket={self.socket}", f"--config={configuration}", "--idle-time=0",
                 *(["--xwayland"] if self.xwayland else [])],
                env=env, stdout=log, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
        try:
            wait_until(lambda: self.server.poll() is not None or self.ready(), "weston to start")
        except AssertionError:
            pass
        if self.server.poll() is not None or not self.ready():
            raise unittest.SkipTest("weston did not start:\n" + self.log_text())
        self.env = {k: v for k, v in env.items()
                    if k not in ("QT_QPA_PLATFORM", "QT_SCALE_FACTOR", "XDG_SESSION_TYPE")}
        self.env.update(WAYLAND_DISPLAY=self.socket, XDG_SESSION_TYPE="wayland")
        if self.display:
            self.env["DISPLAY"] = self.display
        # The desktop is drawn.
        wait_until(lambda: self.screenshot().pixel(5, 5) == DESKTOP, "the desktop")

    def ready(self):
        if not os.path.exists(os.path.join(self.runtime, self.socket)):
            return False
        if self.xwayland:
            found = re.search(r"xserver listening on display (:\d+)", self.log_text())
            if not found:
                return False
            self.display = found.group(1)
        return True

    def log_text(self):
        with open(self.log, errors="replace") as log:
            return log.read()

    def close(self):
        if self.server and self.server.poll() is None:
            self.server.terminate()
            try:
                self.server.wait(timeout=TIMEOUT)
            except subprocess.TimeoutExpired:
                self.server.kill()
                self.server.wait()
        shutil.rmtree(self.folder, ignore_errors=True)

    def screenshot(self):
        subprocess.run(["weston-screenshooter"], cwd=self.shots, env=self.env_for_clients(),
                       check=True, capture_output=True, timeout=TIMEOUT)
        (shot,) = glob.glob(os.path.join(self.shots, "*.png"))
        try:
            ppm = subprocess.run(["convert", shot, "-depth", "8", "ppm:-"], check=True,
                                 capture_output=True, timeout=TIMEOUT).stdout
        finally:
            os.remove(shot)
        return Screenshot(ppm)

    def env_for_clients(self):
        return {**os.environ, "XDG_RUNTIME_DIR": self.runtime, "WAYLAND_DISPLAY": self.socket}

    def x_windows(self, title):
        """The X windows with exactly this title on XWayland's display."""
        found = subprocess.run(["xdotool", "search", "--name", f"^{title}$"],
                               env={**self.env, "DISPLAY": self.display}, capture_output=True,
                               text=True, timeout=TIMEOUT)
        return found.stdout.split()


def box_of_everything_but(shot, colour):
    """The smallest box holding every pixel of a screenshot not of the given colour, as x, y,
    width, height; None when there is none."""
    rows = [y for y in range(shot.height)
            if shot.data[3 * y * shot.width:3 * (y + 1) * shot.width] !=
            bytes(colour) * shot.width]
    if not rows:
        return None
    columns = [x for x in range(shot.width)
               if any(shot.pixel(x, y) != colour for y in rows)]
    return columns[0], rows[0], columns[-1] - columns[0] + 1, rows[-1] - rows[0] + 1
