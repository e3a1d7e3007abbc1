"""A build of the sources compiles the program with its build type's flags and nothing else,
under Make as under Ninja: a Debug build is not optimised, and the distribution's flags come only
where a package is built, through the environment. Each case only configures, into a scratch
folder: the compile commands are known by then."""
import os
import shutil
import subprocess
import tempfile
import unittest

from package_build import SOURCES, package_environment, program_compile_commands

# generator, build type, the optimisation flags every source of the program is compiled with
CASES = (
    ("Unix Makefiles", "Debug", []),
    ("Ninja", "Debug", []),
    ("Unix Makefiles", "Release", ["-O3"]),
    ("Ninja", "RelWithDebInfo", ["-O2"]),
)
# The tool each generator writes for.
TOOLS = {"Unix Makefiles": "make", "Ninja": "ninja"}
# What only a package build adds.
DISTRIBUTION_FLAGS = ("-D_FORTIFY_SOURCE=2", "-fstack-protector-strong", "-ffile-prefix-map")


class BuildFlagsTest(unittest.TestCase):
    def test_each_build_type_compiles_the_program_at_its_own_level(self):
        for generator, build_type, levels in CASES:
            with self.subTest(generator=generator, build_type=build_type), \
                    tempfile.TemporaryDirectory(prefix="text-encryptor-flags-") as build:
                self.assertIsNotNone(shutil.which(TOOLS[generator]), TOOLS[generator])
                configured = subprocess.run(
                    ["cmake", "-S", SOURCES, "-B", build, "-G", generator,
                     f"-DCMAKE_BUILD_TYPE={build_type}", "-DTEXT_ENCRYPTOR_TESTS=OFF",
                     "-DTEXT_ENCRYPTOR_BENCHMARKS=OFF"],
                    capture_output=True, text=True, env=package_environment())
                self.assertEqual(configured.returncode, 0, configured.stdout + configured.stderr)
                commands = program_compile_commands(build)
                # Every layer of the program, from the lowest to the program's entry.
                self.assertEqual(len({os.path.relpath(source, SOURCES).split(os.sep)[0]
                                      for source in commands} & {"cipher", "files", "app"}), 3)
                for source, words in commands.items():
                    self.assertEqual([word for word in words if word.startswith("-O")], levels,
                                     source)
                    self.assertEqual([word for word in words
                                      if word.startswith(DISTRIBUTION_FLAGS)], [], source)


if __name__ == "__main__":
    unittest.main()
