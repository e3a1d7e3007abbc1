"""Building the Debian package as a user does: from a copy of the sources in a folder of its own,
with dpkg-buildpackage, leaving the package files beside that folder."""
import glob
import json
import os
import subprocess

SOURCES = os.path.realpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "../.."))
# The folders of the program's layers, each built in a folder of its own name.
PROGRAM_FOLDERS = ("memory", "cipher", "files", "commands", "adapters", "window", "app")


def run(*args, **options):
    return subprocess.run(list(args), check=True, capture_output=True, text=True,
                          **options).stdout


def copy_sources(destination, umask=0o022, mtime=None):
    """Copies the files git would check out (tracked, and new ones not ignored) into
    `destination`, with the modes a checkout at `umask` gives them, as a fresh clone has them:
    build folders and the like stay behind. With `mtime` every file and folder gets that time,
    as a checkout made then. Answers the names copied."""
    names = run("git", "-C", SOURCES, "ls-files", "-z", "--cached", "--others",
                "--exclude-standard").split("\0")
    names = [name for name in names if name and os.path.lexists(os.path.join(SOURCES, name))]
    os.makedirs(destination)
    listing = subprocess.Popen(["tar", "-C", SOURCES, "--null", "-T", "-", "-cf", "-"],
                               stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    unpacked = subprocess.Popen(["tar", "-C", destination, "--no-same-permissions",
                                 "--no-same-owner", "-xf", "-"], stdin=listing.stdout,
                                preexec_fn=lambda: os.umask(umask))
    listing.stdout.close()
    listing.communicate("\0".join(names).encode())
    if listing.wait() != 0 or unpacked.wait() != 0:
        raise AssertionError("copying the sources failed")
    if mtime is not None:
        run("find", destination, "-exec", "touch", "--no-dereference", "-d", mtime, "{}", "+")
    return names


def package_environment():
    """This machine's environment without what would change how a package is built."""
    env = {name: value for name, value in os.environ.items()
           if not name.startswith(("DEB_", "DH_")) and name not in (
               "CFLAGS", "CXXFLAGS", "CPPFLAGS", "LDFLAGS", "SOURCE_DATE_EPOCH", "MAKEFLAGS",
               "CMAKE_GENERATOR")}
    env["LC_ALL"] = "C.UTF-8"
    return env


def start_build(source, log, umask=0o022, options=()):
    """Starts `dpkg-buildpackage -us -uc OPTIONS` in `source` at `umask`, its output to `log`."""
    return subprocess.Popen(["dpkg-buildpackage", "-us", "-uc", *options], cwd=source,
                            stdout=log, stderr=subprocess.STDOUT, env=package_environment(),
                            preexec_fn=lambda: os.umask(umask))


def package_files(folder, pattern):
    return sorted(glob.glob(os.path.join(folder, pattern)))


def in_the_program(build, folder, words):
    """Whether a compile command, run in `folder`, makes an object of the program: its object
    lies in the build folder of one of the program's layers (a benchmark compiles some of the
    same sources at levels of its own, into a folder of its own). Make runs each command in the
    target's folder and names the object from there, Ninja runs every one at the top."""
    output = os.path.join(folder, words[words.index("-o") + 1])
    return os.path.relpath(output, build).split(os.sep)[0] in PROGRAM_FOLDERS


def program_compile_commands(build):
    """The words of each command that compiles a source of the program in `build`."""
    with open(os.path.join(build, "compile_commands.json"), encoding="utf-8") as commands:
        entries = [(entry["file"], entry["directory"], entry["command"].split())
                   for entry in json.load(commands)]
    return {source: words for source, folder, words in entries
            if in_the_program(build, folder, words)}
