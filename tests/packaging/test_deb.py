"""The Debian package, built as the README says (`dpkg-buildpackage -us -uc -b`) twice: from two
copies of the sources at two paths, one checked out at umask 022, the other at umask 002 and at
another time. The two give the same bytes; the package declares what the program needs, passes
lintian as Debian's own packages do, holds a hardened program with its debugging symbols apart,
and the program starts. The package is unpacked into a scratch folder, so the machine stays as it
was, and the unpacked program runs on an X server of its own until its exit button ends it."""
import datetime
import os
import re
import shutil
import subprocess
import tempfile
import unittest

from installed_tree import APPLICATION_ID, changelog_version, check_installed_tree, desktop_entry
from package_build import (SOURCES, copy_sources, package_files, program_compile_commands,
                           run, start_build)
from window_places import EXIT
from xsession import Program, XSession

ARCHITECTURE = run("dpkg", "--print-architecture").strip()
PACKAGE = f"text-encryptor_*_{ARCHITECTURE}.deb"
DEBUG_PACKAGE = f"text-encryptor-dbgsym_*_{ARCHITECTURE}.deb"
# Loaded at run time, so no library link shows them: Qt's X11 platform plugin (also under
# XWayland) and Qt's Chinese translations.
RUN_TIME_PACKAGES = ("qt6-qpa-plugins", "qt6-translations-l10n")
# A font with the Chinese characters of every text the window shows: the window asks for Noto
# Sans CJK first and WenQuanYi Micro Hei next, and either renders it. The small one is what apt
# installs where neither is there; a system with the large one keeps it.
FONTS = "fonts-wqy-microhei | fonts-noto-cjk"
# Qt's Wayland plugin, for a Wayland session that offers no XWayland.
RECOMMENDED = "qt6-wayland"


def relations(field):
    """A relation field's relations, each as written, with the spaces normalised."""
    return [" ".join(relation.split()) for relation in field.split(",") if relation.strip()]


def package_names(field):
    """The package names in a relation field, versions and architectures left out, alternatives
    included."""
    return {re.sub(r"[\s(].*|:.*", "", alternative.strip())
            for relation in relations(field) for alternative in relation.split("|")}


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


def build_id(program):
    return re.search(r"Build ID: ([0-9a-f]+)", run("readelf", "-n", program)).group(1)


class DebianPackageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="text-encryptor-deb-test-")
        try:
            cls.build_twice()
        except BaseException:
            shutil.rmtree(cls.folder)
            raise
        cls.root = os.path.join(cls.folder, "root")
        run("dpkg-deb", "-x", cls.packages[0], cls.root)

    @classmethod
    def build_twice(cls):
        cls.first = os.path.join(cls.folder, "one", "text-encryptor")
        cls.copied = copy_sources(cls.first, umask=0o022)
        second = os.path.join(cls.folder, "another", "place", "src")
        copy_sources(second, umask=0o002, mtime="2001-02-03 04:05:06")
        builds = []
        for source, umask in ((cls.first, 0o022), (second, 0o002)):
            log = open(source + ".log", "w+", encoding="utf-8")
            builds.append((start_build(source, log, umask, ["-b"]), log))
        for build, log in builds:
            code = build.wait()
            log.seek(0)
            output = log.read()
            log.close()
            if code != 0:
                raise AssertionError("dpkg-buildpackage failed:\n" + output[-20000:])
        cls.results = [os.path.dirname(source) for source in (cls.first, second)]
        cls.packages = package_files(cls.results[0], PACKAGE)
        if len(cls.packages) != 1:
            raise AssertionError(f"no single {PACKAGE}: {os.listdir(cls.results[0])}")
        cls.deb = cls.packages[0]

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.folder)

    def field(self, name, deb=None):
        return run("dpkg-deb", "-f", deb or self.deb, name).strip()

    def test_two_builds_give_the_same_bytes(self):
        made = [[os.path.basename(path) for path in package_files(folder, "*.deb")]
                for folder in self.results]
        self.assertEqual(made[0], made[1])
        self.assertEqual(len(package_files(self.results[0], DEBUG_PACKAGE)), 1, made[0])
        for name in made[0]:
            with self.subTest(package=name):
                first, second = (os.path.join(folder, name) for folder in self.results)
                with open(first, "rb") as one, open(second, "rb") as other:
                    same = one.read() == other.read()
                self.assertTrue(same, f"{first} and {second} differ:\n" +
                                self.listing_difference(first, second))

    @staticmethod
    def listing_difference(first, second):
        listings = [run("dpkg-deb", "--contents", deb).splitlines() for deb in (first, second)]
        return "\n".join(sorted(set(listings[0]) ^ set(listings[1]))) or "(same listing)"

    def test_every_member_is_dated_by_the_changelog_with_debians_modes(self):
        # The time of the changelog's newest entry, whenever and wherever it was built, and the
        # modes Debian gives, whatever the umask of the checkout and of the build.
        changelog = os.path.join(self.first, "debian/changelog")
        stamp = int(run("dpkg-parsechangelog", "-l", changelog, "-STimestamp"))
        for deb in package_files(self.results[1], "*.deb"):
            with self.subTest(package=os.path.basename(deb)):
                members = self.members(deb)
                self.assertTrue(members)
                for mode, owner, mtime, name in members:
                    self.assertEqual((owner, mtime), ("0/0", stamp), name)
                    program = name.startswith("./usr/bin/")
                    expected = {"d": "drwxr-xr-x", "l": "lrwxrwxrwx",
                                "-": "-rwxr-xr-x" if program else "-rw-r--r--"}.get(mode[0])
                    self.assertEqual(mode, expected, name)

    @staticmethod
    def members(deb):
        """The mode, owner, time and name of each member of the package's files."""
        tar = subprocess.run(f'dpkg-deb --fsys-tarfile "{deb}" | tar --numeric-owner '
                             "--full-time -tvf -", shell=True, check=True, capture_output=True,
                             text=True).stdout
        found = []
        for line in tar.splitlines():
            mode, owner, _, day, time, name = line.split(None, 5)
            when = datetime.datetime.fromisoformat(f"{day} {time}+00:00")
            found.append((mode, owner, int(when.timestamp()), name))
        return found

    def test_what_a_build_leaves_in_the_sources_is_left_out_of_git(self):
        # Nothing of one machine is tracked, and nothing a build leaves would be.
        tracked_but_ignored = run("git", "-C", SOURCES, "ls-files", "--cached", "--ignored",
                                  "--exclude-standard")
        self.assertEqual(tracked_but_ignored, "")
        left = {os.path.relpath(os.path.join(folder, name), self.first)
                for folder, _, names in os.walk(self.first) for name in names} - set(self.copied)
        self.assertTrue(any(name.startswith("obj-") for name in left), "no build folder")
        ignored = run("git", "-C", SOURCES, "check-ignore", "--no-index", "--stdin",
                      input="\n".join(sorted(left)) + "\n").split("\n")
        self.assertEqual(sorted(left - set(ignored)), [])

    def test_control_fields(self):
        self.assertEqual(self.field("Package"), "text-encryptor")
        self.assertEqual(self.field("Section"), "utils")
        self.assertRegex(self.field("Maintainer"), r"^[^<>]+ <[^<>@]+@[^<>]+>$")
        # Nobody should take the coding for protection.
        self.assertIn("no protection", " ".join(self.field("Description").split()))
        depends = relations(self.field("Depends"))
        self.assertIn(FONTS, depends)
        # Qt's Wayland plugin comes by default, and can be left out where XWayland runs.
        self.assertEqual(relations(self.field("Recommends")), [RECOMMENDED])
        self.assertNotIn(RECOMMENDED, package_names(self.field("Depends")))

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
        check_installed_tree(self, os.path.join(self.root, "usr"),
                             also=["share/lintian/overrides/text-encryptor"])
        self.assertEqual(changelog_version(
            os.path.join(self.root, "usr/share/doc/text-encryptor/changelog.gz")),
            self.field("Version"))

    def test_lintian_finds_nothing(self):
        lintian = shutil.which("lintian")
        self.assertIsNotNone(lintian, "lintian is missing")
        changes = package_files(self.results[0], f"text-encryptor_*_{ARCHITECTURE}.changes")
        self.assertEqual(len(changes), 1)
        # Every tag shown, down to the pedantic and experimental ones; N: lines are lintian's own
        # notes (such as its warning about root).
        result = subprocess.run([lintian, "--pedantic", "--display-info", "--display-experimental",
                                 changes[0]], capture_output=True, text=True)
        tags = [line for line in (result.stdout + result.stderr).splitlines()
                if line and not line.startswith("N:") and "root privileges" not in line]
        self.assertEqual((result.returncode, tags), (0, []))

    def test_the_program_is_built_with_the_distributions_flags(self):
        # Lintian sees PIE, relro and bindnow in the program and fortified calls where there are
        # any; the stack protector it does not look for.
        program = os.path.join(self.root, "usr/bin/text-encryptor")
        self.assertTrue("__stack_chk_fail" in run("objdump", "-T", program), "no stack protector")
        # Every source of the program is compiled with the flags dpkg-buildflags gives, and so at
        # the optimisation they name: the build type adds none of its own.
        wanted = []
        for flags in ("CPPFLAGS", "CXXFLAGS"):
            wanted += run("env", "DEB_BUILD_MAINT_OPTIONS=hardening=+all", "dpkg-buildflags",
                          "--get", flags, cwd=self.first).split()
        self.assertIn("-D_FORTIFY_SOURCE=2", wanted)
        self.assertIn("-fstack-protector-strong", wanted)
        self.assertIn(f"-ffile-prefix-map={self.first}=.", wanted)
        level = [flag for flag in wanted if flag.startswith("-O")][-1]
        builds = package_files(self.first, "obj-*")
        self.assertEqual(len(builds), 1, os.listdir(self.first))
        commands = program_compile_commands(builds[0])
        self.assertTrue(commands)
        for source, words in commands.items():
            with self.subTest(source=source):
                self.assertEqual([flag for flag in wanted if flag not in words], [])
                self.assertEqual([word for word in words if word.startswith("-O")], [level])

    def test_the_debugging_symbols_are_in_a_package_of_their_own(self):
        debug = package_files(self.results[0], DEBUG_PACKAGE)
        self.assertEqual(len(debug), 1)
        self.assertEqual(self.field("Package", debug[0]), "text-encryptor-dbgsym")
        self.assertRegex(self.field("Depends", debug[0]),
                         rf"^text-encryptor \(= {re.escape(self.field('Version'))}\)$")
        program = os.path.join(self.root, "usr/bin/text-encryptor")
        self.assertNotIn(".debug_info", run("objdump", "-h", program))
        found = build_id(program)
        symbols = f"./usr/lib/debug/.build-id/{found[:2]}/{found[2:]}.debug"
        self.assertIn(symbols, run("dpkg-deb", "--contents", debug[0]))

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
