#!/usr/bin/env python3
"""Times the window's encrypt and decrypt commands against the disk's floor, at several sizes, in
one run, and reports their peak memory.

usage: bench/compare.py [-b BUILD] [-n ROUNDS] [-s] [FOLDER]
  -b BUILD   the build folder holding bin/command-bench, bin/write-floor and bin/make-text
             (default: build-test/ in the project)
  -n ROUNDS  rounds at every size (default: as many as there are rows, so that every row runs once
             at every place of a round)
  -s         skip the 2 GiB size (it needs about 13 GiB free in FOLDER and 3 GiB of memory)
  FOLDER     where the test files go, in a fresh subfolder removed afterwards (default: inside
             the build folder, so the files are on the build's file system)

Rows, at each size:
  floor          write-floor: the file's bytes put in place of the file once (a new file
                 written in pieces of 1 MiB with early write-back, synced, renamed over the
                 file, the folder synced)
  written floor  the same for the bytes encrypt writes (the encrypted file, from the page cache)
  encrypt        the encrypt command with the backup already there
  decrypt        the decrypt command on the encrypted file
  first encrypt  the first encrypt, which makes the backup
  cold floor, cold encrypt
                 the floor and encrypt with the page cache dropped just before (as root only)

Both sides are timed the same way, inside their own process by the same clock: the commands by
the click (`command-bench --seconds`), the floors by `write-floor`; neither counts its program's
start and end, and neither counts the file system's freeing of the former file, which the program
does after the click, in a process of its own: the next run starts only once that has ended, so
that no run pays for the one before. Every run is prepared untimed: the file copied back (and the backup, where
the row needs one), everything synced, then 1.25 times the file's size of memory touched and
freed, so that the page cache gets room at once. Within a round every row runs once, in an order
that moves on by one row each round, and the ratios are taken within each round, so that a machine
whose speed drifts between rounds moves both sides of a ratio alike. Every output is compared byte
for byte with what it must be, worked out here from the plain text.
"""
import argparse
import ctypes
import mmap
import os
import shutil
import statistics
import subprocess
import sys
import tempfile

KIB = 1024
MIB = 1 << 20
PIECE = 4 * MIB
SHIFT = 128  # the window's shift
TIME = "/usr/bin/time"
PR_SET_CHILD_SUBREAPER = 36

WARM_ROWS = ["floor", "written", "encrypt", "decrypt", "first"]
COLD_ROWS = ["cold floor", "cold encrypt"]
TITLES = {"floor": "floor", "written": "written floor", "encrypt": "encrypt",
          "decrypt": "decrypt", "first": "first encrypt", "cold floor": "cold floor",
          "cold encrypt": "cold encrypt"}
# Each command against the floor that writes what it writes, in the same round.
RATIOS = [("encrypt", "decrypt"), ("encrypt", "written"), ("decrypt", "floor"),
          ("first", "written"), ("cold encrypt", "cold floor")]


def encoded_table():
    """The shift coder's byte mapping: up by the shift, less 255 past 255, 255 to 0."""
    return bytes(0 if x == 255 else x + SHIFT - 255 if x + SHIFT > 255 else x + SHIFT
                 for x in range(256))


class Files:
    """The folder of one size: the plain text, what encrypt and decrypt must write, the file."""

    def __init__(self, work):
        self.work = work
        self.plain = os.path.join(work, "plain")
        self.coded = os.path.join(work, "coded")
        self.decoded = os.path.join(work, "decoded")
        self.file = os.path.join(work, "text.txt")
        self.backup = os.path.join(work, "text.bak")

    def make_expected(self):
        """Writes the encrypted and the decrypted text, worked out from the plain text (which has
        no carriage return): every line feed preceded by one, every byte shifted."""
        table = encoded_table()
        with open(self.plain, "rb") as plain, open(self.coded, "wb") as coded, \
                open(self.decoded, "wb") as decoded:
            while piece := plain.read(PIECE):
                lines = piece.replace(b"\n", b"\r\n")
                decoded.write(lines)
                coded.write(lines.translate(table))

    def remove(self):
        for path in (self.plain, self.coded, self.decoded, self.file, self.backup):
            if os.path.lexists(path):
                os.remove(path)


def same_bytes(a, b):
    if os.path.getsize(a) != os.path.getsize(b):
        return False
    with open(a, "rb") as first, open(b, "rb") as second:
        while True:
            x = first.read(PIECE)
            if x != second.read(PIECE):
                return False
            if not x:
                return True


def touch_memory(size):
    """Touches then frees `size` bytes of memory."""
    if size <= 0:
        return
    area = mmap.mmap(-1, size)
    for at in range(0, size, mmap.PAGESIZE):
        area[at] = 1
    area.close()


def adopt_orphans():
    """Makes this script the parent of every process its runs leave behind, so that it can wait
    for them: the program hands the former file of a large command to a process of its own,
    which frees its blocks after the click and ends."""
    libc = ctypes.CDLL(None, use_errno=True)
    if libc.prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0:
        sys.exit(f"prctl: {os.strerror(ctypes.get_errno())}")


def wait_for_orphans():
    """Waits until every process a run left behind has ended (and so freed what it held)."""
    while True:
        try:
            os.waitpid(-1, 0)
        except ChildProcessError:
            return


def drop_caches():
    os.sync()
    with open("/proc/sys/vm/drop_caches", "w") as control:
        control.write("3\n")


def cold_cache_note():
    """None where the page cache can be dropped; otherwise why not."""
    if os.geteuid() != 0:
        return "the cold rows are skipped: dropping the page cache needs root"
    try:
        drop_caches()
    except OSError as error:
        return f"the cold rows are skipped: /proc/sys/vm/drop_caches: {error.strerror}"
    return None


class Runner:
    def __init__(self, build, files):
        self.command_bench = os.path.join(build, "bin", "command-bench")
        self.write_floor = os.path.join(build, "bin", "write-floor")
        self.files = files

    def timed(self, args):
        """Runs `args`; answers the seconds it printed."""
        done = subprocess.run(args, capture_output=True)
        if done.returncode != 0:
            sys.exit(f"{' '.join(args)} failed ({done.returncode}): "
                     f"{done.stderr.decode(errors='replace')}")
        return float(done.stdout)

    def timed_command(self, command):
        """Runs the command on the file; answers the click's seconds and the peak memory (KiB).
        The peak is what /usr/bin/time reports for its child: a process's peak counts the memory
        of the process it was forked from, and /usr/bin/time's is small."""
        report = os.path.join(self.files.work, "peak")
        seconds = self.timed([TIME, "-f", "%M", "-o", report, self.command_bench, "--seconds",
                              command, self.files.file])
        with open(report) as peak:
            return seconds, int(peak.read().split()[-1])

    def prepare(self, master, with_backup, cold):
        f = self.files
        for leftover in (f.file + ".floor-new",):
            if os.path.exists(leftover):
                os.remove(leftover)
        shutil.copyfile(master, f.file)
        if with_backup:
            shutil.copyfile(f.plain, f.backup)
        elif os.path.lexists(f.backup):
            os.remove(f.backup)
        os.sync()
        touch_memory(os.path.getsize(master) * 5 // 4)
        if cold:
            drop_caches()

    def check(self, row, expected, backup=None):
        f = self.files
        if not same_bytes(f.file, expected):
            sys.exit(f"{row}: the file is not what it must be")
        if backup is not None and not same_bytes(f.backup, backup):
            sys.exit(f"{row}: the backup is not the plain text")

    def run(self, row):
        """One run of `row`: its seconds and, for a command, its peak memory (KiB)."""
        f = self.files
        cold = row.startswith("cold")
        if row in ("floor", "cold floor"):
            self.prepare(f.plain, True, cold)
            seconds = self.timed([self.write_floor, f.file, f.file])
            self.check(row, f.plain)
            return seconds, None
        if row == "written":
            self.prepare(f.plain, True, False)
            with open(f.coded, "rb") as coded:  # in the page cache
                while coded.read(PIECE):
                    pass
            seconds = self.timed([self.write_floor, f.coded, f.file])
            self.check(row, f.coded)
            return seconds, None
        command = "decrypt" if row == "decrypt" else "encrypt"
        master = f.coded if row == "decrypt" else f.plain
        self.prepare(master, row != "first", cold)
        seconds, peak = self.timed_command(command)
        wait_for_orphans()
        self.check(row, f.decoded if row == "decrypt" else f.coded,
                   f.plain if row == "first" else None)
        return seconds, peak


def median_and_fastest(values):
    return statistics.median(values), min(values)


def measure(runner, name, size, kind, rows, rounds, make_text):
    f = runner.files
    if kind == "empty":
        with open(f.plain, "wb") as plain:
            for at in range(0, size, PIECE):
                plain.write(b"\n" * min(PIECE, size - at))
    else:
        subprocess.run([make_text, str(size), f.plain], check=True)
    f.make_expected()
    # The commands' own output must be the one worked out here; then one run to warm up.
    runner.run("encrypt")
    times = {row: [] for row in rows}
    peak = 0
    for round_number in range(rounds):
        start = round_number % len(rows)
        for row in rows[start:] + rows[:start]:
            seconds, memory = runner.run(row)
            times[row].append(seconds)
            if memory is not None:
                peak = max(peak, memory)
    ratios = {}
    for top, bottom in RATIOS:
        if top in times and bottom in times:
            ratios[(top, bottom)] = [a / b for a, b in zip(times[top], times[bottom])]
    written = os.path.getsize(f.coded)
    f.remove()
    return times, ratios, peak, written


def cell(values, digits):
    median, fastest = median_and_fastest(values)
    return f"{median:.{digits}f} ({fastest:.{digits}f})"


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    project = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    parser.add_argument("-b", dest="build", default=os.path.join(project, "build-test"))
    parser.add_argument("-n", dest="rounds", type=int)
    parser.add_argument("-s", dest="skip_large", action="store_true")
    parser.add_argument("folder", nargs="?")
    options = parser.parse_args()

    make_text = os.path.join(options.build, "bin", "make-text")
    if not os.access(TIME, os.X_OK):
        sys.exit(f"{TIME} is missing (Debian package: time)")
    for tool in ("command-bench", "write-floor", "make-text"):
        if not os.access(os.path.join(options.build, "bin", tool), os.X_OK):
            sys.exit(f"{os.path.join(options.build, 'bin', tool)} is missing; build the project "
                     "with its benchmarks first")

    adopt_orphans()
    note = cold_cache_note()
    rows = WARM_ROWS + ([] if note else COLD_ROWS)
    rounds = options.rounds or len(rows)
    sizes = [("1 KiB", KIB, "text"), ("16 MiB", 16 * MIB, "text"), ("256 MiB", 256 * MIB, "text"),
             ("256 MiB of empty lines", 256 * MIB, "empty")]
    if not options.skip_large:
        sizes.append(("2 GiB", 2048 * MIB, "text"))

    work = tempfile.mkdtemp(prefix="compare.", dir=options.folder or options.build)
    # The command's single-instance lock lives under TMPDIR: private to this run.
    os.mkdir(os.path.join(work, "tmp"))
    os.environ["TMPDIR"] = os.path.join(work, "tmp")
    try:
        mount = subprocess.run(["findmnt", "-n", "-o", "FSTYPE,OPTIONS", "-T", work],
                               capture_output=True, text=True).stdout.strip()
        print(f"test folder: {work} ({mount})")
        print(f"{rounds} rounds at every size; seconds inside each process, median "
              "(fastest) of the rounds; ratios taken within each round")
        if note:
            print(note)
        runner = Runner(options.build, Files(work))
        results = []
        for name, size, kind in sizes:
            results.append((name, size) + measure(runner, name, size, kind, rows, rounds,
                                                  make_text))

        print()
        header = ["size"] + [TITLES[row] for row in rows] + ["peak MiB"]
        print("| " + " | ".join(header) + " |")
        print("|" + "|".join("-" * (len(title) + 2) for title in header) + "|")
        for name, size, times, ratios, peak, written in results:
            cells = [cell(times[row], 4) for row in rows]
            print(f"| {name} | " + " | ".join(cells) + f" | {peak / 1024:.1f} |")

        print()
        pairs = [pair for pair in RATIOS if pair in results[0][3]]
        header = ["size"] + [f"{TITLES[a]} / {TITLES[b]}" for a, b in pairs]
        print("| " + " | ".join(header) + " |")
        print("|" + "|".join("-" * (len(title) + 2) for title in header) + "|")
        for name, size, times, ratios, peak, written in results:
            print(f"| {name} | " + " | ".join(cell(ratios[pair], 2) for pair in pairs) + " |")
        print("(ratios: median (lowest) of the rounds' own)")

        print()
        for name, size, times, ratios, peak, written in results:
            print(f"{name}: encrypt writes {written / size:.3f} bytes per byte of the file")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
