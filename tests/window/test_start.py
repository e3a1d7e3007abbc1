"""What the program takes on to put its window up: once the window shows, no image-format plugin
is loaded (every picture of the program is a PNG, which Qt reads itself), and nothing of Qt's
network module, nor the Kerberos libraries that module brings."""
import unittest
from pathlib import Path

from xsession import WindowTestCase


def mapped_files(pid):
    """The files mapped into the process `pid`."""
    files = set()
    for line in Path(f"/proc/{pid}/maps").read_text().splitlines():
        fields = line.split(maxsplit=5)
        if len(fields) == 6 and fields[5].startswith("/"):
            files.add(fields[5])
    return files


class StartTest(WindowTestCase):
    def test_the_window_shows_without_image_plugins_or_the_network_module(self):
        program = self.started()
        files = mapped_files(program.process.pid)
        # The listing is the program's own: Qt's widgets are in it.
        self.assertTrue(any("/libQt6Widgets.so" in name for name in files), sorted(files))
        self.assertEqual([name for name in files if "/imageformats/" in name], [])
        self.assertEqual([name for name in files
                          if any(library in name for library in
                                 ("/libQt6Network.so", "/libgssapi_krb5.so", "/libkrb5.so"))], [])


if __name__ == "__main__":
    unittest.main()
