"""The source package builds in a new Debian 12 system, as a distribution's build machine builds
it: a system made by debootstrap with only what every build has, the packages debian/control
names installed by apt, and `dpkg-buildpackage -us -uc` run by a user who is not root. It makes
the source package, the program's package and its debugging symbols' package, runs the tests that
need no display at build time, and lintian finds nothing in any of them. The package then
installs in that system with what it declares, and what apt would fetch for it on a system that
has nothing yet is shown.

Needs root (debootstrap, chroot) and a Debian mirror; skips with the reason where either is
missing. The system lives in a scratch folder; its mounts are made in a mount and process
namespace of their own, which end with the command that uses them."""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

from package_build import copy_sources, package_files

MIRROR = os.environ.get("TEXT_ENCRYPTOR_DEBIAN_MIRROR", "http://deb.debian.org/debian")
SUITE = "bookworm"
USER = "builder"
HOME = f"/home/{USER}"
# What debootstrap says when the mirror cannot be reached.
UNREACHABLE = re.compile(r"Failed getting release file|Couldn't download|"
                         r"Temporary failure resolving|Could not resolve|Connection refused|"
                         r"Network is unreachable|No route to host")
# The only tag a first upload of a package always gets.
FIRST_UPLOAD = "initial-upload-closes-no-bugs"
# The tests debian/rules runs at build time.
BUILD_TIME_TESTS = ("unit", "unit.sweeps", "offscreen")


def in_system(root, script, user=None):
    """Runs the shell `script` inside the system at `root` (as `user`, or root), with /proc and
    /dev mounted, and answers its exit code and output."""
    inside = ["chroot", root]
    if user:
        inside += ["runuser", "-u", user, "--", "env", f"HOME={HOME}"]
    command = ['unshare', '--mount', '--pid', '--fork', '--propagation', 'private', '--',
               'sh', '-c', 'mount -t proc proc "$0/proc" && mount --rbind /dev "$0/dev" && '
               'exec "$@"', root, *inside, "sh", "-c", script]
    env = {"PATH": "/usr/sbin:/usr/bin:/sbin:/bin", "LC_ALL": "C.UTF-8",
           "DEBIAN_FRONTEND": "noninteractive"}
    result = subprocess.run(command, capture_output=True, text=True, env=env)
    return result.returncode, result.stdout + result.stderr


def remove(folder):
    """Removes the scratch folder, unless something is mounted inside it still: the mounts live
    in namespaces that end with their commands, and removing through one would remove what it
    shows."""
    with open("/proc/self/mountinfo", encoding="utf-8") as mounts:
        inside = [line.split()[4] for line in mounts
                  if line.split()[4].startswith(folder.rstrip("/") + "/")]
    if inside:
        raise AssertionError(f"left in place, as these are mounted there: {inside}")
    shutil.rmtree(folder)


def apt_summary(report):
    """The new packages and the sizes in what `apt-get --assume-no install` says."""
    new = re.search(r"The following NEW packages will be installed:\n((?: .*\n)+)", report)
    sizes = re.findall(r"^(Need to get .*|After this operation, .*)$", report, re.MULTILINE)
    return set(new.group(1).split()) if new else set(), sizes


class ChrootBuildTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if os.geteuid() != 0:
            raise unittest.SkipTest("debootstrap and chroot need root")
        debootstrap = shutil.which("debootstrap")
        if not debootstrap:
            raise AssertionError("debootstrap (debootstrap) is missing")
        cls.folder = tempfile.mkdtemp(prefix="text-encryptor-chroot-test-")
        try:
            cls.make_system(debootstrap)
            cls.build()
        except BaseException:
            remove(cls.folder)
            raise

    @classmethod
    def make_system(cls, debootstrap):
        cls.root = os.path.join(cls.folder, "root")
        made = subprocess.run([debootstrap, "--variant=buildd", SUITE, cls.root, MIRROR],
                              capture_output=True, text=True)
        if made.returncode != 0:
            report = made.stdout + made.stderr
            if UNREACHABLE.search(report):
                raise unittest.SkipTest(f"debootstrap cannot reach the mirror {MIRROR}: "
                                        + UNREACHABLE.search(report).group(0))
            raise AssertionError("debootstrap failed:\n" + report[-5000:])
        shutil.copy("/etc/resolv.conf", os.path.join(cls.root, "etc/resolv.conf"))
        # What the system holds before anything is added, to ask apt what a clean one needs.
        shutil.copy(os.path.join(cls.root, "var/lib/dpkg/status"),
                    os.path.join(cls.root, "root/clean-status"))
        cls.checked(f"apt-get update -qq && useradd --create-home {USER}")

    @classmethod
    def checked(cls, script, user=None):
        code, output = in_system(cls.root, script, user)
        if code != 0:
            raise AssertionError(f"{script} failed ({code}):\n{output[-20000:]}")
        return output

    @classmethod
    def build(cls):
        copy_sources(os.path.join(cls.root, HOME.lstrip("/"), "text-encryptor"))
        cls.checked(f"cd {HOME} && chown -R {USER}: text-encryptor && "
                    "apt-get build-dep -y -qq --no-install-recommends ./text-encryptor")
        code, cls.log = in_system(
            cls.root, f"cd {HOME}/text-encryptor && dpkg-buildpackage -us -uc", user=USER)
        if code != 0:
            raise AssertionError("dpkg-buildpackage failed:\n" + cls.log[-20000:])
        cls.results = os.path.join(cls.root, HOME.lstrip("/"))

    @classmethod
    def tearDownClass(cls):
        remove(cls.folder)

    def test_builds_the_source_the_program_and_its_debugging_symbols(self):
        architecture = subprocess.run(["dpkg", "--print-architecture"], check=True,
                                      capture_output=True, text=True).stdout.strip()
        made = sorted(os.path.basename(path) for path in package_files(self.results, "*_*"))
        self.assertEqual(made, sorted([
            "text-encryptor_1.0.0.dsc", "text-encryptor_1.0.0.tar.xz",
            f"text-encryptor_1.0.0_{architecture}.deb",
            f"text-encryptor-dbgsym_1.0.0_{architecture}.deb",
            f"text-encryptor_1.0.0_{architecture}.buildinfo",
            f"text-encryptor_1.0.0_{architecture}.changes"]))

    def test_runs_the_tests_that_need_no_display(self):
        for name in BUILD_TIME_TESTS:
            self.assertRegex(self.log, rf"Test +#\d+: {re.escape(name)} \.+ +Passed")
        self.assertIn(f"100% tests passed, 0 tests failed out of {len(BUILD_TIME_TESTS)}",
                      self.log)

    def test_lintian_finds_nothing_in_the_source_and_the_packages(self):
        lintian = shutil.which("lintian")
        self.assertIsNotNone(lintian, "lintian is missing")
        changes = package_files(self.results, "*.changes")
        self.assertEqual(len(changes), 1)
        result = subprocess.run([lintian, "--pedantic", "--display-info", "--display-experimental",
                                 changes[0]], capture_output=True, text=True)
        tags = [line for line in (result.stdout + result.stderr).splitlines()
                if line and not line.startswith("N:") and "root privileges" not in line
                and f" {FIRST_UPLOAD}" not in line]
        self.assertEqual(tags, [])
        # Lintian looked at all three.
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)

    def test_installs_with_what_it_declares(self):
        ask = (f"cd {HOME} && apt-get --assume-no -o Dir::State::status=/root/clean-status "
               "install {} ./text-encryptor_*.deb")
        reports = {}
        for recommends in ("", "--no-install-recommends"):
            # apt answers 1 when told not to go on; what it would do it says first.
            _, reports[recommends] = in_system(self.root, ask.format(recommends))
        new, sizes = apt_summary(reports[""])
        self.assertIn("fonts-wqy-microhei", new, reports[""])
        self.assertNotIn("fonts-noto-cjk", new)
        self.assertIn("qt6-wayland", new)
        without, sizes_without = apt_summary(reports["--no-install-recommends"])
        self.assertNotIn("qt6-wayland", without, reports["--no-install-recommends"])
        self.assertIn("qt6-qpa-plugins", without)
        print(f"\nOn a clean {SUITE} system apt installs {len(new)} packages: {'; '.join(sizes)}",
              f"\nWithout recommended packages, {len(without)}: {'; '.join(sizes_without)}",
              file=sys.stderr)
        # And it does install, the program finding every library it links.
        self.checked(f"cd {HOME} && apt-get install -y -qq ./text-encryptor_*.deb && "
                     "! ldd /usr/bin/text-encryptor | grep 'not found'")


if __name__ == "__main__":
    unittest.main()
