"""Orca, the desktop's screen reader, on a test's X session and accessibility bus, speaking to no
speech server: what it would say is read from its debug output, a line "SPEECH OUTPUT: '...'" for
each thing it says.

Orca refuses to start while another copy of it runs for the same user, which another test run
or the user's own desktop may have: it runs in a process namespace of its own, where it sees no
other. Its debug output goes to a terminal of the test's, which Orca writes line by line, where
into a file it would hold the lines back."""
import os
import re
import shutil
import subprocess
import threading
import unittest

from xsession import wait_until

# What follows the text is the voice Orca would speak it in.
SPEECH = re.compile(r"SPEECH OUTPUT: '(.*?)'(?: voice=\w+)?\s?(?:\{'|$)")


class ScreenReader:
    def __init__(self, session):
        """`session`: the X session (xsession.XSession) whose windows it reads, whose programs
        offer themselves on the accessibility bus of the environment's D-Bus session."""
        if not shutil.which("orca") or not shutil.which("unshare"):
            raise unittest.SkipTest("needs orca and unshare")
        if subprocess.run(["unshare", "--pid", "--fork", "--mount-proc", "true"],
                          capture_output=True, timeout=30).returncode != 0:
            raise unittest.SkipTest("needs a process namespace of its own for Orca (root)")
        self.session = session
        self.folder = os.path.join(session.folder, "orca")
        os.mkdir(self.folder)
        self.lines = []
        self.lock = threading.Lock()
        self.process = self.reader = None
        self.terminal, output = os.openpty()
        self.output_name = os.ttyname(output)
        self.output = output

    def start(self):
        """Starts Orca and waits until it listens to the bus and has found the active window."""
        # A key pressed twice counts as a double press within this time, measured as Orca handles
        # the keys: long, for a loaded machine.
        with open(os.path.join(self.folder, "orca-customizations.py"), "w") as customizations:
            customizations.write("import orca.settings\norca.settings.doubleClickTimeout = 10\n")
        env = {**self.session.env,
               "DBUS_SESSION_BUS_ADDRESS": os.environ["DBUS_SESSION_BUS_ADDRESS"],
               "HOME": self.folder, "XDG_DATA_HOME": self.folder, "XDG_CONFIG_HOME": self.folder,
               "XDG_CACHE_HOME": self.folder, "GSETTINGS_BACKEND": "memory",
               # No speech server: none is started, and none the user runs is reached.
               "SPEECHD_CMD": "/bin/false",
               "SPEECHD_ADDRESS": "unix_socket:" + os.path.join(self.folder, "no-speech"),
               "LANG": "C.UTF-8", "LC_ALL": "C.UTF-8", "LANGUAGE": ""}
        self.process = subprocess.Popen(
            ["unshare", "--pid", "--fork", "--mount-proc", "--kill-child",
             "orca", "--debug-file=" + self.output_name, "--user-prefs", self.folder],
            env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL)
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()
        wait_until(lambda: self.process.poll() is not None or
                   self.logged("ORCA: Starting ATSPI registry."), "Orca to start", timeout=60)
        if self.process.poll() is not None:
            raise AssertionError("Orca ended at start:\n" + "\n".join(self.lines[-30:]))

    def close(self):
        if os.environ.get("ORCA_DUMP"):
            with open(os.environ["ORCA_DUMP"], "w") as dump:
                dump.write("\n".join(self.lines))
        if self.process and self.process.poll() is None:
            self.process.kill()  # unshare, and with it everything in Orca's namespace
            self.process.wait()
        os.close(self.output)
        if self.reader:
            self.reader.join(timeout=10)
        os.close(self.terminal)

    def _read(self):
        pending = b""
        while True:
            try:
                chunk = os.read(self.terminal, 65536)
            except OSError:  # every writer has gone
                return
            if not chunk:
                return
            pending += chunk
            *complete, pending = pending.split(b"\n")
            with self.lock:
                self.lines.extend(line.decode(errors="replace").rstrip("\r")
                                  for line in complete)

    def logged(self, text):
        with self.lock:
            return any(text in line for line in self.lines)

    def mark(self):
        """A point in what Orca said, for `spoken` to start from."""
        with self.lock:
            return len(self.lines)

    def spoken(self, since=0):
        """What Orca has said since the mark, in order."""
        with self.lock:
            lines = self.lines[since:]
        return [match.group(1) for match in map(SPEECH.search, lines) if match]

    def wait_to_say(self, text, since=0, what=None, timeout=60):
        """Waits until Orca has said something that holds `text`, and answers all of it."""
        try:
            return wait_until(lambda: next((s for s in self.spoken(since) if text in s), None),
                              what or f"Orca to say {text!r}", timeout)
        except AssertionError as error:
            raise AssertionError(f"{error}; Orca said {self.spoken(since)}") from None

    def read_status_bar(self):
        """Orca's command that reads the status bar of the active window: the Orca key (Insert)
        held, keypad Enter pressed twice."""
        self.session.xdotool("keydown", "Insert", "key", "--delay", 50, "KP_Enter", "KP_Enter",
                             "keyup", "Insert")
