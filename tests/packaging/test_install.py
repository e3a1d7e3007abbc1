"""`cmake --install` of the build puts the program, its menu entry and its icons under the chosen
prefix."""
import os
import subprocess
import tempfile
import unittest

from installed_tree import check_installed_tree

BUILD = os.environ.get("TEXT_ENCRYPTOR_BUILD", "")


class InstallTest(unittest.TestCase):
    def test_install_under_a_prefix(self):
        self.assertTrue(BUILD, "TEXT_ENCRYPTOR_BUILD names the build folder")
        with tempfile.TemporaryDirectory() as prefix:
            subprocess.run(["cmake", "--install", BUILD, "--prefix", prefix], check=True,
                           capture_output=True)
            check_installed_tree(self, prefix)


if __name__ == "__main__":
    unittest.main()
