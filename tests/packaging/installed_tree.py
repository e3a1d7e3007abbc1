"""What an installation holds: the program, a valid menu entry and the icons in the hicolor theme.
Used on a `cmake --install` prefix and on the usr folder of an unpacked Debian package."""
import os
import shutil
import subprocess

FILES = [
    "bin/text-encryptor",
    "share/applications/text-encryptor.desktop",
    "share/icons/hicolor/128x128/apps/text-encryptor.png",
    "share/icons/hicolor/32x32/apps/text-encryptor.png",
]
ICON_SIZES = (32, 128)


def installed_files(prefix):
    return sorted(os.path.relpath(os.path.join(folder, name), prefix)
                  for folder, _, names in os.walk(prefix) for name in names)


def desktop_entry(path):
    """The entry's keys and their values."""
    keys = {}
    with open(path, encoding="utf-8") as entry:
        for line in entry:
            if "=" in line and not line.startswith("#"):
                key, value = line.rstrip("\n").split("=", 1)
                keys[key] = value
    return keys


def picture_size(path):
    return subprocess.run(["identify", "-format", "%wx%h", path], check=True,
                          capture_output=True, text=True).stdout


def check_installed_tree(test, prefix):
    """Fails `test` unless `prefix` holds exactly the program, its entry and its icons, and the
    entry is valid and names them."""
    test.assertEqual(installed_files(prefix), FILES, "installed under " + prefix)
    test.assertTrue(os.access(os.path.join(prefix, "bin/text-encryptor"), os.X_OK))

    entry_path = os.path.join(prefix, "share/applications/text-encryptor.desktop")
    validate = shutil.which("desktop-file-validate")
    test.assertIsNotNone(validate, "desktop-file-validate (desktop-file-utils) is missing")
    result = subprocess.run([validate, entry_path], capture_output=True, text=True)
    test.assertEqual((result.returncode, result.stdout + result.stderr), (0, ""))

    entry = desktop_entry(entry_path)
    # Started from the menu, the installed program gets no arguments.
    test.assertEqual(entry["Exec"], "text-encryptor")
    # The Chinese name is the window's own title; the English one is for other languages.
    test.assertEqual(entry["Name[zh_CN]"], "文本加密器")
    test.assertTrue(entry["Name"])
    for size in ICON_SIZES:
        icon = os.path.join(prefix, f"share/icons/hicolor/{size}x{size}/apps/{entry['Icon']}.png")
        test.assertTrue(os.path.isfile(icon), icon)
        test.assertEqual(picture_size(icon), f"{size}x{size}", icon)
