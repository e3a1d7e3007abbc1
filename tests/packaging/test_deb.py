"""`cpack -G DEB` makes a package that declares what the program needs, passes lintian as Debian's
own packages do and holds a hardened program that starts. The package is unpacked into a scratch
folder, so the machine stays as it was, and the unpacked program runs on an X server of its own
until its exit button ends it."""
import glob
import json
import os
import re
import shutil
import subprocess
import tempfile
import unittest

from installed_tree import APPLICATION_ID, changelog_version, check_installed_tree, desktop_entry
from window_places import EXIT
from xsession import Program, XSession

BUILD = os.environ.get("TEXT_ENCRYPTOR_BUILD", "")

# Loaded at run time, so no library link shows them: Qt's X11 and Wayland platform plugins, Qt's
# Chinese translations, and a font with the Chinese characters of every text the window shows.
RUN_TIME_PACKAGES = ("qt6-qpa-plugins", "qt6-wayland", "qt6-translations-l10n", "fonts-noto-cjk")


SOURCES = os.path.realpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "../.."))
# The folders of the program's layers, in the sources and in the build (where moc writes).
PROGRAM_FOLDERS = ("memory", "cipher", "files", "commands", "adapters", "window", "app")


def in_the_program(source):
    for base in (SOURCES, BUILD):
        relative = os.path.relpath(source, base)
        if not relative.startswith("..") and relative.split(os.sep)[0] in PROGRAM_FOLDERS:
            return True
    return False


def compiled_for_the_program(entry):
    """Whether a compile command makes an object of the program: a source of the program's,
    compiled in the build folder of one of its targets (a benchmark compiles some of the same
    sources at levels of its own)."""
    return in_the_program(entry["file"]) and in_the_program(entry["directory"])


def run(*args):
    return subprocess.run(list(args), check=True, capture_output=True, text=True).stdout


def package_names(depends):
    """The package names in a Depends field, versions and architectures left out, alternatives
    included."""
    return {re.sub(r"[\s(].*|:.*", "", alternative.strip())
            for relation in depends.split(",") for alternative in relation.split("|")}


def owning_package(path):
    """The installed package holding a library, under any of its names on a merged /usr."""
    for candidate in (path, os.path.realpath(path), "/usr" + path):
        found = subprocess.run(["dpkg", "-S", candidate], capture_output=True, text=True)
        if found.returncode == 0:
            return found.stdout.split(":")[0]
    return None


def linked_libraries(program):
    """The libraries the program links itself, with the paths they load from here."""
    needed = re.findall(r"^\s*NEEDED\s+(\S+)", run("objdump", "-p", program), re.MULTILINE)
    paths = dict(re.findall(r"^\s*(\S+) => (\S+)", run("ldd", program), re.MULTILINE))
    return {library: paths.get(library) for library in needed}


class DebianPackageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not BUILD:
            raise AssertionError("TEXT_ENCRYPTOR_BUILD names the build folder")
        cls.folder = tempfile.mkdtemp(prefix="text-encryptor-deb-test-")
        made = subprocess.run(["cpack", "-G", "DEB", "--config",
                               os.path.join(BUILD, "CPackConfig.cmake"), "-B", cls.folder],
                              cwd=cls.folder, capture_output=True, text=True)
        if made.returncode != 0:
            shutil.rmtree(cls.folder)
            raise AssertionError("cpack failed:\n" + made.stdout + made.stderr)
        architecture = run("dpkg", "--print-architecture").strip()
        cls.packages = glob.glob(os.path.join(cls.folder, f"text-encryptor_*_{architecture}.deb"))
        cls.root = os.path.join(cls.folder, "root")
        if len(cls.packages) == 1:
            run("dpkg-deb", "-x", cls.packages[0], cls.root)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.folder)

    def setUp(self):
        self.assertEqual(len(self.packages), 1, os.listdir(self.folder))
        self.deb = self.packages[0]

    def field(self, name):
        return run("dpkg-deb", "-f", self.deb, name).strip()

    def test_control_fields(self):
        self.assertEqual(self.field("Package"), "text-encryptor")
        self.assertEqual(self.field("Section"), "utils")
        self.assertRegex(self.field("Maintainer"), r"^[^<>]+ <[^<>@]+@[^<>]+>$")
        # Nobody should take the coding for protection.
        self.assertIn("no protection", " ".join(self.field("Description").split()))

    def test_declares_every_package_the_program_needs(self):
        declared = package_names(self.field("Depends"))
        for package in RUN_TIME_PACKAGES:
            self.assertIn(package, declared)
        program = os.path.join(self.root, "usr/bin/text-encryptor")
        for library, path in linked_libraries(program).items():
            with self.subTest(library=library):
                self.assertIsNotNone(path, "not on this machine")
                self.assertIn(owning_package(path), declared)
        # apt can install the package with what it declares.
        apt = subprocess.run(["apt-get", "--simulate", "install", self.deb], capture_output=True,
                             text=True)
        self.assertEqual(apt.returncode, 0, apt.stdout + apt.stderr)

    def test_holds_the_program_and_everything_a_desktop_and_a_distribution_ask_for(self):
        check_installed_tree(self, os.path.join(self.root, "usr"))
        self.assertEqual(changelog_version(
            os.path.join(self.root, "usr/share/doc/text-encryptor/changelog.gz")),
            self.field("Version"))

    def test_lintian_finds_nothing(self):
        lintian = shutil.which("lintian")
        self.assertIsNotNone(lintian, "lintian is missing")
        # Every tag shown, down to the pedantic and experimental ones; N: lines are lintian's own
        # notes (such as its warning about root).
        result = subprocess.run([lintian, "--pedantic", "--display-info", "--display-experimental",
                                 "--info", self.deb], capture_output=True, text=True)
        tags = [line for line in (result.stdout + result.stderr).splitlines()
                if line and not line.startswith("N:") and "root privileges" not in line]
        self.assertEqual((result.returncode, tags), (0, []))

    def test_the_program_is_built_with_the_distributions_flags(self):
        # Lintian sees PIE, relro and bindnow in the program and fortified calls where there are
        # any; the stack protector it does not look for.
        program = os.path.join(self.root, "usr/bin/text-encryptor")
        self.assertTrue("__stack_chk_fail" in run("objdump", "-T", program), "no stack protector")
        # Every source of the program is compiled with the flags dpkg-buildflags gives, and so at
        # the optimisation they name, whatever the build type says before them.
        wanted = []
        for flags in ("CPPFLAGS", "CXXFLAGS"):
            wanted += run("env", "DEB_BUILD_MAINT_OPTIONS=hardening=+all", "dpkg-buildflags",
                          "--get", flags).split()
        wanted = [flag for flag in wanted if not flag.startswith("-ffile-prefix-map=")]
        self.assertIn("-D_FORTIFY_SOURCE=2", wanted)
        self.assertIn("-fstack-protector-strong", wanted)
        level = [flag for flag in wanted if flag.startswith("-O")][-1]
        with open(os.path.join(BUILD, "compile_commands.json"), encoding="utf-8") as commands:
            entries = json.load(commands)
        program_entries = [entry for entry in entries if compiled_for_the_program(entry)]
        self.assertTrue(program_entries)
        for entry in program_entries:
            with self.subTest(source=entry["file"]):
                words = entry["command"].split()
                self.assertEqual([flag for flag in wanted if flag not in words], [])
                self.assertEqual([word for word in words if word.startswith("-O")][-1], level)

    def test_the_unpacked_program_starts_and_its_exit_button_ends_it(self):
        session = XSession()
        self.addCleanup(session.close)
        session.start()
        program = Program(session, executable=os.path.join(self.root, "usr/bin/text-encryptor"))
        self.addCleanup(program.kill)
        window = program.shown()
        # A desktop ties the window to the menu entry through its class.
        wm_class = desktop_entry(os.path.join(
            self.root, f"usr/share/applications/{APPLICATION_ID}.desktop"))["StartupWMClass"]
        self.assertIn(f'"{wm_class}"', session.run("xprop", "-id", window, "WM_CLASS"))

        program.click(EXIT)
        self.assertEqual(program.exit_code(), 0)


if __name__ == "__main__":
    unittest.main()
