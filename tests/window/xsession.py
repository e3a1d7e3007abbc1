"""A virtual X server with the program on it, driven with real pointer and key events.

Each test case gets its own Xvfb (on a display number the server picks itself), a press
recorder covering the screen beneath the program's window, and the program started with a
runtime folder of its own. Screenshots are read back as pixels.
"""
import os
import queue
import shutil
import signal
import subprocess
import tempfile
import threading
import time
import unittest

from window_places import Layout

PROGRAM = os.environ.get("TEXT_ENCRYPTOR", "")
RECORDER = os.environ.get("PRESS_RECORDER", "")

SCREEN_WIDTH, SCREEN_HEIGHT = 1024, 768
BENEATH = (0, 128, 128)  # the press recorder's colour
TITLE = "文本加密器"
TIMEOUT = 10.0


def wait_until(condition, what, timeout=TIMEOUT):
    """Polls until condition() answers something true and returns it."""
    deadline = time.monotonic() + timeout
    while True:
        answer = condition()
        if answer:
            return answer
        if time.monotonic() > deadline:
            raise AssertionError("timed out waiting for " + what)
        time.sleep(0.05)


def near(colour, expected, tolerance=12):
    return all(abs(a - b) <= tolerance for a, b in zip(colour, expected))


class Screenshot:
    """The root window's pixels, as ImageMagick's import reads them."""

    def __init__(self, ppm):
        magic, width, height, maxval, self.data = ppm.split(maxsplit=4)
        assert magic == b"P6" and maxval == b"255", "unexpected screenshot format"
        self.width, self.height = int(width), int(height)

    def pixel(self, x, y):
        i = 3 * (y * self.width + x)
        return tuple(self.data[i:i + 3])

    def pixels(self, x, y, width, height):
        return [self.pixel(px, py) for py in range(y, y + height) for px in range(x, x + width)]


class XSession:
    def __init__(self):
        self.folder = tempfile.mkdtemp(prefix="text-encryptor-window-test-")
        self.server = self.recorder = None
        self.presses = queue.Queue()

    def start(self):
        """Starts the server and the recorder; close() ends whatever of them did start."""
        read_end, write_end = os.pipe()
        self.server = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-nolisten", "tcp",
             "-screen", "0", f"{SCREEN_WIDTH}x{SCREEN_HEIGHT}x24"],
            pass_fds=[write_end], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end) as display:
            number = display.readline().strip()
        if not number:
            raise RuntimeError("Xvfb did not start")
        self.env = {k: v for k, v in os.environ.items()
                    if k not in ("WAYLAND_DISPLAY", "QT_SCALE_FACTOR", "QT_QPA_PLATFORM")}
        self.env.update(DISPLAY=":" + number, QT_QPA_PLATFORM="xcb",
                        XDG_RUNTIME_DIR=self.runtime_folder())
        self.recorder = subprocess.Popen([RECORDER], env=self.env, stdout=subprocess.PIPE,
                                         stderr=subprocess.DEVNULL, text=True)
        threading.Thread(target=self._read_presses, args=(self.recorder.stdout,),
                         daemon=True).start()
        wait_until(lambda: near(self.screenshot().pixel(5, 5), BENEATH), "the press recorder")

    def runtime_folder(self):
        """A new private runtime folder, as a user session has one."""
        return tempfile.mkdtemp(dir=self.folder)  # made with mode 0700

    def close(self):
        for process in (self.recorder, self.server):
            if process:
                process.kill()
                process.wait()
        if self.recorder:
            self.recorder.stdout.close()
        shutil.rmtree(self.folder, ignore_errors=True)

    def _read_presses(self, output):
        for line in output:
            word, x, y = line.split()
            self.presses.put((int(x), int(y)))

    def press_beneath(self, timeout=2.0):
        """Where the next press that reached the recorder landed, or None."""
        try:
            return self.presses.get(timeout=timeout)
        except queue.Empty:
            return None

    def run(self, *args):
        return subprocess.run(list(args), env=self.env, check=True, capture_output=True,
                              text=True, timeout=TIMEOUT).stdout

    def xdotool(self, *args):
        return self.run("xdotool", *map(str, args))

    def screenshot(self):
        grab = subprocess.run(["import", "-window", "root", "-depth", "8", "ppm:-"], env=self.env,
                              check=True, capture_output=True, timeout=TIMEOUT)
        return Screenshot(grab.stdout)

    def windows(self, title):
        """The visible windows with exactly this title."""
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", f"^{title}$"],
                               env=self.env, capture_output=True, text=True, timeout=TIMEOUT)
        return found.stdout.split()

    def geometry(self, window):
        shell = dict(line.split("=") for line in self.xdotool(
            "getwindowgeometry", "--shell", window).split())
        return tuple(int(shell[key]) for key in ("X", "Y", "WIDTH", "HEIGHT"))

    def click(self, x, y):
        self.xdotool("mousemove", "--sync", x, y, "click", 1)

    def key(self, *keys):
        self.xdotool("key", "--delay", 30, *keys)

    def type(self, text):
        self.xdotool("type", "--delay", 20, text)

    def clipboard(self):
        """The clipboard's text; empty while nobody holds one."""
        return subprocess.run(["xclip", "-o", "-selection", "clipboard"], env=self.env,
                              capture_output=True, text=True, timeout=TIMEOUT).stdout


class Program:
    """The program, started on a session; its window once it shows."""

    def __init__(self, session, runtime_folder=None, scale=None):
        self.session = session
        env = dict(session.env, XDG_RUNTIME_DIR=runtime_folder or session.runtime_folder())
        self.scale = scale or 1
        if scale:
            env["QT_SCALE_FACTOR"] = str(scale)
        self.process = subprocess.Popen([PROGRAM], env=env, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL)
        self.window = None

    def shown(self):
        """Waits for the window to be mapped and painted; answers its id."""
        self.window = wait_until(lambda: self.session.windows(TITLE), "the window")[0]
        x, y, width, height = self.geometry()
        wait_until(lambda: not near(self.session.screenshot().pixel(x + width // 2,
                                                                     y + height // 2), BENEATH),
                   "the window to be painted")
        return self.window

    def geometry(self):
        return self.session.geometry(self.window)

    def layout(self):
        """The controls' places where the window now is."""
        x, y, width, height = self.geometry()
        return Layout(x, y, self.scale)

    def exit_code(self, timeout=TIMEOUT):
        return self.process.wait(timeout=timeout)

    def kill(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGKILL)
            self.process.wait()


class WindowTestCase(unittest.TestCase):
    """A fresh X session for every test, torn down with whatever ran on it."""

    def setUp(self):
        if not PROGRAM or not RECORDER:
            raise unittest.SkipTest("TEXT_ENCRYPTOR and PRESS_RECORDER name the programs")
        self.session = XSession()
        self.addCleanup(self.session.close)
        self.session.start()

    def start(self, **kwargs):
        program = Program(self.session, **kwargs)
        self.addCleanup(program.kill)
        return program

    def started(self, **kwargs):
        program = self.start(**kwargs)
        program.shown()
        return program
