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
import unittest

import waiting
from window_places import Layout, bar_state

PROGRAM = os.environ.get("TEXT_ENCRYPTOR", "")
RECORDER = os.environ.get("PRESS_RECORDER", "")

SCREEN_WIDTH, SCREEN_HEIGHT = 1024, 768
BENEATH = (0, 128, 128)  # the press recorder's colour
TITLE = "文本加密器"
MESSAGE_TITLE = "提示"
# How long a step may take to show before a test gives up on it: long, for a loaded machine.
TIMEOUT = 30.0


def wait_until(condition, what, timeout=TIMEOUT):
    """Polls until condition() answers something true and returns it."""
    return waiting.wait_until(condition, what, timeout, pause=0.05)


def wait_for_new_file(path, before, what, timeout=TIMEOUT):
    """Waits until a command has put a new file in the place of `path`, whose inode was `before`,
    and answers its bytes. Only the file's identity is polled: a test that opened the file
    meanwhile would be another program holding it open, which the command refuses to replace
    behind its back."""
    wait_until(lambda: os.stat(path).st_ino != before, what, timeout)
    with open(path, "rb") as f:
        return f.read()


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
    def __init__(self, characters="", compositor=False, window_manager=False):
        """`characters`: any the keyboard map lacks that the session's tests will type;
        `compositor`: whether a compositing manager (xcompmgr) runs on the server;
        `window_manager`: whether a window manager (openbox) runs on the server."""
        self.folder = tempfile.mkdtemp(prefix="text-encryptor-window-test-")
        self.characters = characters
        self.compositor = compositor
        self.window_manager = window_manager
        self.server = self.recorder = self.compositing_manager = self.manager = None
        self.presses = queue.Queue()

    def start(self):
        """Starts the server and the recorder; close() ends whatever of them did start."""
        read_end, write_end = os.pipe()
        # -noreset: xmodmap (add_keys) is the server's first client, and as the last client leaves
        # the server would otherwise reset the keyboard map.
        self.server = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-nolisten", "tcp",
             "-screen", "0", f"{SCREEN_WIDTH}x{SCREEN_HEIGHT}x24",
             *(["-noreset"] if self.characters else [])],
            pass_fds=[write_end], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end) as display:
            number = display.readline().strip()
        if not number:
            raise RuntimeError("Xvfb did not start")
        self.env = {k: v for k, v in os.environ.items()
                    if k not in ("WAYLAND_DISPLAY", "QT_SCALE_FACTOR", "QT_QPA_PLATFORM")}
        # A settings folder of the session's own, so that no program of it reads the user's
        # settings or leaves any of its own there.
        self.config = os.path.join(self.folder, "config")
        os.mkdir(self.config)
        self.env.update(DISPLAY=":" + number, QT_QPA_PLATFORM="xcb",
                        XDG_RUNTIME_DIR=self.runtime_folder(), XDG_CONFIG_HOME=self.config)
        if self.characters:
            self.add_keys(self.characters)
        if self.compositor:
            self.start_compositing_manager()
        if self.window_manager:
            self.start_window_manager()
        # A window mapped while openbox is still starting up is now and then never managed nor
        # shown: the recorder is started again then.
        for attempt in range(3):
            self.recorder = subprocess.Popen([RECORDER], env=self.env, stdin=subprocess.PIPE,
                                             stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                             text=True)
            threading.Thread(target=self._read_presses, args=(self.recorder.stdout,),
                             daemon=True).start()
            try:
                wait_until(lambda: near(self.screenshot().pixel(5, 5), BENEATH),
                           "the press recorder", timeout=TIMEOUT if attempt == 2 else 5)
                return
            except AssertionError:
                if attempt == 2:
                    raise
                self.recorder.kill()
                self.recorder.wait()

    def add_keys(self, characters):
        """Puts each of `characters` on a spare key of its own, before any program starts:
        xdotool would otherwise change the map for each such character as it types it, and the
        program may read the map after the change is undone, so the character is dropped."""
        self.run("xmodmap", *(arg for c in sorted(set(characters))
                              for arg in ("-e", f"keycode any = U{ord(c):04X}")))

    def start_compositing_manager(self):
        """Starts xcompmgr and waits until it composites the screen: its window is made as it takes
        over compositing, before any program starts. One that ends before then (on a loaded
        machine it can give up on a server that is not ready for it yet) is started again."""
        log = os.path.join(self.folder, "xcompmgr.log")
        for _ in range(3):
            with open(log, "ab") as output:
                self.compositing_manager = subprocess.Popen(["xcompmgr"], env=self.env,
                                                            stdout=output, stderr=output)
            owner = wait_until(
                lambda: self.compositing_manager.poll() is not None or
                self.search("--name", "^xcompmgr$"), "the compositing manager")
            if owner and self.compositing_manager.poll() is None:
                return
        with open(log, errors="replace") as output:
            raise AssertionError("xcompmgr did not start: " + output.read())

    def start_window_manager(self):
        """Starts openbox with its shipped settings (Alt+F4 closes the active window), keeping
        whatever it writes in the session's folder, and waits until it manages the screen."""
        env = {**self.env, "HOME": self.folder, "XDG_CONFIG_HOME": self.folder,
               "XDG_CACHE_HOME": self.folder}
        log = os.path.join(self.folder, "openbox.log")
        # On a loaded machine openbox can take long to start, or give up at once when the new
        # server is not ready for it yet: it is started again then.
        for _ in range(3):
            with open(log, "ab") as output:
                self.manager = subprocess.Popen(
                    ["openbox", "--config-file", "/etc/xdg/openbox/rc.xml"], env=env,
                    stdout=output, stderr=output)
            managing = wait_until(
                lambda: self.manager.poll() is not None or
                "window id" in self.run("xprop", "-root", "_NET_SUPPORTING_WM_CHECK"),
                "the window manager")
            if managing and self.manager.poll() is None:
                return
        with open(log, errors="replace") as output:
            raise AssertionError("openbox did not start: " + output.read())

    def runtime_folder(self):
        """A new private runtime folder, as a user session has one."""
        return tempfile.mkdtemp(dir=self.folder)  # made with mode 0700

    def close(self):
        for process in (self.recorder, self.manager, self.compositing_manager, self.server):
            if process:
                process.kill()
                process.wait()
        if self.recorder:
            self.recorder.stdin.close()
            self.recorder.stdout.close()
        shutil.rmtree(self.folder, ignore_errors=True)

    def _read_presses(self, output):
        for line in output:
            word, x, y = line.split()
            self.presses.put((int(x), int(y)))

    def colour_beneath(self, colour):
        """Paints the recorder in another colour and waits until the screen shows it."""
        self.recorder.stdin.write("#%02x%02x%02x\n" % colour)
        self.recorder.stdin.flush()
        wait_until(lambda: near(self.screenshot().pixel(5, 5), colour, 0), "the colour beneath")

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

    def search(self, *args):
        """The windows xdotool search finds."""
        found = subprocess.run(["xdotool", "search", *args], env=self.env, capture_output=True,
                               text=True, timeout=TIMEOUT)
        return found.stdout.split()

    def windows(self, title):
        """The visible windows with exactly this title."""
        return self.search("--onlyvisible", "--name", f"^{title}$")

    def numbers(self, *args):
        """The NAME=number lines an xdotool command prints with --shell, by name."""
        return {name: int(value)
                for name, value in (line.split("=") for line in self.xdotool(*args).split())}

    def geometry(self, window):
        shell = self.numbers("getwindowgeometry", "--shell", window)
        return tuple(shell[key] for key in ("X", "Y", "WIDTH", "HEIGHT"))

    def pointer(self):
        shell = self.numbers("getmouselocation", "--shell")
        return shell["X"], shell["Y"]

    def click(self, x, y):
        # xdotool's mousemove --sync waits for a move, which never comes if the pointer is there.
        if self.pointer() != (x, y):
            self.xdotool("mousemove", "--sync", x, y)
        self.xdotool("click", 1)

    def key(self, *keys):
        self.xdotool("key", "--delay", 30, *keys)

    def type(self, text):
        self.xdotool("type", "--delay", 20, "--", text)  # the text may start with a dash

    def clipboard(self):
        """The clipboard's text; empty while nobody holds one."""
        return subprocess.run(["xclip", "-o", "-selection", "clipboard"], env=self.env,
                              capture_output=True, text=True, timeout=TIMEOUT).stdout


class Program:
    """The program, started on a session; its window once it shows. `env` adds to the session's
    environment; a variable given as None is left out."""

    def __init__(self, session, runtime_folder=None, scale=None, executable=None, cwd=None,
                 env=None):
        self.session = session
        env = {**session.env, "XDG_RUNTIME_DIR": runtime_folder or session.runtime_folder(),
               **(env or {})}
        env = {name: value for name, value in env.items() if value is not None}
        self.scale = scale or 1
        if scale:
            env["QT_SCALE_FACTOR"] = str(scale)
        self.process = subprocess.Popen([executable or PROGRAM], cwd=cwd, env=env,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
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

    def click(self, place):
        """A click in the middle of one of the window's places (window_places)."""
        self.session.click(*self.layout().centre(place))

    def command_ended(self):
        """Waits for the end of the command that runs, which the progress bar shows by going:
        until then the window acts on no click or key."""
        wait_until(lambda: not bar_state(self.session.screenshot(), self.layout())[0],
                   "the command to end", timeout=600)

    def exit_code(self, timeout=TIMEOUT):
        return self.process.wait(timeout=timeout)

    def kill(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGKILL)
            self.process.wait()


class WindowTestCase(unittest.TestCase):
    """A fresh X session for every test, torn down with whatever ran on it."""

    CHARACTERS = ""  # any the keyboard map lacks that the test types (see XSession.add_keys)
    COMPOSITOR = False  # whether a compositing manager runs
    WINDOW_MANAGER = False  # whether openbox manages the session's windows

    def setUp(self):
        if not PROGRAM or not RECORDER:
            raise unittest.SkipTest("TEXT_ENCRYPTOR and PRESS_RECORDER name the programs")
        super().setUp()
        self.session = XSession(self.CHARACTERS, self.COMPOSITOR, self.WINDOW_MANAGER)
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
