"""A slow disk for a program: strace attached to it holds each of its calls that wait for the
disk, so that a command runs for as long as a test needs it to, however quick or loaded the
machine."""
import os
import subprocess

from xsession import wait_until

# The calls by which a program waits for its writes to reach the disk. Only the command makes
# them: the window's thread never waits for a disk.
DISK_WAITS = "sync_file_range,fsync,fdatasync"
# How long the slow disk holds each of them: at a few for each piece written, the command outlasts
# whatever the test does on a loaded machine, while the test lets the disk go as soon as it is done.
HOLD_MICROSECONDS = 2_000_000


class SlowDisk:
    """strace attached to the program, holding each of its calls that wait for the disk."""

    def __init__(self, pid):
        self.pid = pid
        self.tracer = subprocess.Popen(
            ["strace", "-f", "-qq", "-o", "/dev/null", "-p", str(pid), "-e", "trace=" + DISK_WAITS,
             "-e", f"inject={DISK_WAITS}:delay_enter={HOLD_MICROSECONDS}"],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        # Every thread of the program is held before the command starts; the command's own
        # threads are followed as they are made.
        wait_until(lambda: self.tracer.poll() is not None or self.holds_every_thread(),
                   "strace to attach")
        if self.tracer.poll() is not None:
            raise AssertionError("strace could not attach to the program")

    def holds_every_thread(self):
        try:
            tasks = os.listdir(f"/proc/{self.pid}/task")
            return all(self.tracer_of(task) == self.tracer.pid for task in tasks)
        except FileNotFoundError:
            return False

    def tracer_of(self, task):
        with open(f"/proc/{self.pid}/task/{task}/status") as status:
            for line in status:
                if line.startswith("TracerPid:"):
                    return int(line.split()[1])
        return 0

    def let_go(self):
        """Detaches: the command goes on at the disk's own speed."""
        if self.tracer.poll() is None:
            self.tracer.terminate()
            self.tracer.wait()
