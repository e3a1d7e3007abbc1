"""The accessibility bus of a private D-Bus session, read with pyatspi.

Programs started with this session's environment (`environment()`) offer their windows on the
bus, and `application(pid)` finds what one of them offers."""
import os
import shutil
import signal
import subprocess
import tempfile
import unittest

from xsession import wait_until


class AccessibilityBus:
    def __init__(self):
        self.session = None
        self.pyatspi = None
        self.runtime = None

    def start(self):
        """Starts a private session bus (dbus-run-session around a process that only waits) and
        the accessibility bus on it. Raises unittest.SkipTest where neither can run here."""
        try:
            import pyatspi
        except ImportError as error:
            raise unittest.SkipTest(f"python3-pyatspi is missing: {error}")
        # The accessibility bus puts its socket in the runtime folder of the session bus that
        # starts it (without one, in the user's cache folder, under a name every session of the
        # user shares): a folder of its own, so that no other session, of another test run or
        # of the user's desktop, takes its place.
        self.runtime = tempfile.mkdtemp(prefix="text-encryptor-a11y-")
        try:
            self.session = subprocess.Popen(
                ["dbus-run-session", "--", "sh", "-c", 'echo "$DBUS_SESSION_BUS_ADDRESS"; '
                 'exec sleep 86400'], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                env={**os.environ, "XDG_RUNTIME_DIR": self.runtime}, text=True,
                start_new_session=True)
        except FileNotFoundError as error:
            self.close()
            raise unittest.SkipTest(f"dbus-run-session is missing: {error}")
        address = self.session.stdout.readline().strip()
        if not address:
            self.close()
            raise unittest.SkipTest("dbus-run-session did not start a bus")
        # Read by pyatspi on first use, and by every program started from here on.
        os.environ["DBUS_SESSION_BUS_ADDRESS"] = address
        self.pyatspi = pyatspi
        # The first question starts the accessibility bus; Qt only joins one that is running.
        self.pyatspi.Registry.getDesktop(0).childCount

    def close(self):
        os.environ.pop("DBUS_SESSION_BUS_ADDRESS", None)
        if self.session:
            # The whole session: dbus-run-session, its bus and what the bus started.
            os.killpg(self.session.pid, signal.SIGTERM)
            self.session.wait()
            self.session.stdout.close()
            self.session = None
        if self.runtime:
            shutil.rmtree(self.runtime, ignore_errors=True)
            self.runtime = None

    @staticmethod
    def pump():
        """Delivers the events that have arrived to their listeners."""
        from gi.repository import GLib
        while GLib.MainContext.default().iteration(False):
            pass

    @staticmethod
    def environment():
        """What a program needs to offer itself on the bus, in the default locale."""
        return {"QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1", "QT_ACCESSIBILITY": "1",
                "LANG": "C.UTF-8", "LC_ALL": "C.UTF-8", "LANGUAGE": ""}

    def application(self, pid):
        """The accessible application of the process `pid`, once it has a window on the bus."""
        def found():
            desktop = self.pyatspi.Registry.getDesktop(0)
            for index in range(desktop.childCount):
                app = desktop.getChildAtIndex(index)
                try:
                    if app is not None and app.get_process_id() == pid and app.childCount:
                        return app
                except Exception:  # an application that has just left the bus
                    pass
            return None
        return wait_until(found, f"process {pid} on the accessibility bus")


def settled(condition):
    """`condition` as wait_until polls it while the tree may change under it: an object that has
    left the bus meanwhile (the file dialog redraws its list as a name is typed) makes it answer
    nothing for now, and the next poll looks again."""
    def attempt():
        from gi.repository import GLib
        try:
            return condition()
        except GLib.GError:
            return None
    return attempt


def role(accessible):
    return accessible.getRoleName()


def children(accessible):
    return [accessible.getChildAtIndex(i) for i in range(accessible.childCount)]


def descendants(accessible):
    """Every accessible under `accessible`, depth first."""
    for child in children(accessible):
        if child is not None:
            yield child
            yield from descendants(child)


def dump(accessible, depth=0):
    """The tree as text, for a failure's message."""
    lines = ["  " * depth + f"{role(accessible)} {accessible.name!r}"]
    for child in children(accessible):
        if child is not None:
            lines.append(dump(child, depth + 1))
    return "\n".join(lines)
