"""What an installation holds: the program, a valid menu entry and AppStream metadata, the icon
at every size, the manual pages, the copyright and the changelog. Used on a `cmake --install`
prefix and on the usr folder of an unpacked Debian package."""
import gzip
import os
import re
import shutil
import subprocess
import xml.etree.ElementTree as ElementTree

APPLICATION_ID = "org.example.text_encryptor"
ICON_SIZES = (16, 24, 32, 48, 64, 128, 256)
MANUAL_PAGES = {
    # page: the section titles that say what it does, the backup rule, the line-end rule, the
    # files and that it is no real protection
    "share/man/man1/text-encryptor.1.gz":
        ("DESCRIPTION", "THE BACKUP", "LINE ENDS", "FILES", "NO PROTECTION"),
    "share/man/zh_CN/man1/text-encryptor.1.gz": ("描述", "备份", "行尾", "文件", "并非真正的保护"),
}
FILES = sorted([
    "bin/text-encryptor",
    f"share/applications/{APPLICATION_ID}.desktop",
    f"share/metainfo/{APPLICATION_ID}.metainfo.xml",
    "share/icons/hicolor/scalable/apps/text-encryptor.svg",
    "share/doc/text-encryptor/copyright",
    "share/doc/text-encryptor/changelog.gz",
    "share/lintian/overrides/text-encryptor",
    *MANUAL_PAGES,
    *(f"share/icons/hicolor/{size}x{size}/apps/text-encryptor.png" for size in ICON_SIZES),
])
LICENSE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../LICENSE")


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


def tool(test, name, package):
    found = shutil.which(name)
    test.assertIsNotNone(found, f"{name} ({package}) is missing")
    return found


def quiet_run(*args, env=None):
    """Exit code and everything printed, for a check that must pass without a word."""
    result = subprocess.run(list(args), capture_output=True, text=True, env=env)
    return result.returncode, result.stdout + result.stderr


def changelog_version(path):
    """The version of the newest entry of a compressed Debian changelog."""
    with gzip.open(path, "rt", encoding="utf-8") as changelog:
        match = re.match(r"text-encryptor \(([^)]+)\) ", changelog.readline())
    return match.group(1) if match else None


def check_desktop_entry(test, prefix):
    path = os.path.join(prefix, f"share/applications/{APPLICATION_ID}.desktop")
    test.assertEqual(quiet_run(tool(test, "desktop-file-validate", "desktop-file-utils"), path),
                     (0, ""))
    entry = desktop_entry(path)
    # Started from the menu, the installed program gets no arguments.
    test.assertEqual(entry["Exec"], "text-encryptor")
    # The Chinese name is the window's own title; the English one is for other languages.
    test.assertEqual(entry["Name[zh_CN]"], "文本加密器")
    test.assertTrue(entry["Name"])
    test.assertEqual(entry["Icon"], "text-encryptor")


def check_metainfo(test, prefix):
    path = os.path.join(prefix, f"share/metainfo/{APPLICATION_ID}.metainfo.xml")
    code, report = quiet_run(tool(test, "appstreamcli", "appstream"), "validate", "--pedantic",
                             "--no-net", "--no-color", path)
    test.assertEqual((code, re.findall(r"(?m)^[EWIP]: .*", report)), (0, []), report)
    component = ElementTree.parse(path).getroot()
    lang = "{http://www.w3.org/XML/1998/namespace}lang"
    # Software centres tie the metadata to the menu entry by its name.
    test.assertEqual(component.findtext("id"), APPLICATION_ID)
    test.assertEqual(component.findtext("launchable[@type='desktop-id']"),
                     APPLICATION_ID + ".desktop")
    for field in ("name", "summary"):
        texts = {element.get(lang): element.text for element in component.findall(field)}
        test.assertTrue(texts.get(None), f"English {field}")
        test.assertTrue(texts.get("zh_CN"), f"Chinese {field}")
    test.assertEqual(component.findtext(f"name[@{lang}='zh_CN']"), "文本加密器")
    test.assertTrue(component.findall("description/p"))
    test.assertTrue(component.findtext("screenshots/screenshot/image"))
    test.assertEqual(component.findtext("project_license"), "MIT")
    test.assertIsNotNone(component.find("content_rating[@type='oars-1.1']"))
    test.assertEqual(component.findtext("provides/binary"), "text-encryptor")


def check_icons(test, prefix):
    for size in ICON_SIZES:
        icon = os.path.join(prefix, f"share/icons/hicolor/{size}x{size}/apps/text-encryptor.png")
        test.assertEqual(picture_size(icon), f"{size}x{size}", icon)
    svg = ElementTree.parse(
        os.path.join(prefix, "share/icons/hicolor/scalable/apps/text-encryptor.svg")).getroot()
    test.assertEqual(svg.tag, "{http://www.w3.org/2000/svg}svg")
    _, _, width, height = svg.get("viewBox").split()
    test.assertEqual(width, height, "a square picture")


def check_manual_pages(test, prefix):
    man = tool(test, "man", "man-db")
    # As lintian reads a page: every warning of groff shown, on a terminal 80 columns wide.
    env = {"PATH": os.environ["PATH"], "LC_ALL": "C.UTF-8", "MANWIDTH": "80"}
    for page, titles in MANUAL_PAGES.items():
        with test.subTest(page=page):
            path = os.path.join(prefix, page)
            checked = subprocess.run([man, "--warnings", "-E", "UTF-8", "-l", "-Tutf8", "-Z", path],
                                     capture_output=True, text=True, env=env)
            test.assertEqual((checked.returncode, checked.stderr), (0, ""))
            shown = subprocess.run([man, "-l", path], capture_output=True, text=True, env=env,
                                   check=True).stdout
            for title in titles:
                test.assertRegex(shown, rf"(?m)^{title}$")
            # whatis and apropos find the page by its name line.
            code, whatis = quiet_run(tool(test, "lexgrog", "man-db"), path)
            test.assertEqual(code, 0, whatis)
            test.assertIn('"text-encryptor - ', whatis)


def check_copyright(test, prefix):
    with open(os.path.join(prefix, "share/doc/text-encryptor/copyright"), encoding="utf-8") as f:
        copyright_file = f.read()
    with open(LICENSE, encoding="utf-8") as f:
        licence = f.read()
    test.assertTrue(copyright_file.startswith(
        "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"))
    holder = re.search(r"^Copyright \(c\) (.+)$", licence, re.MULTILINE).group(1)
    test.assertIn(f"\nFiles: *\nCopyright: {holder}\nLicense: Expat\n", copyright_file)
    # The licence's terms, one space in and an empty line as a dot.
    terms = licence[licence.index("Permission"):].rstrip("\n")
    indented = "\n".join(" " + line if line else " ." for line in terms.split("\n"))
    test.assertIn(f"\nLicense: Expat\n{indented}\n", copyright_file)


def check_installed_tree(test, prefix):
    """Fails `test` unless `prefix` holds exactly what the program brings, each part valid."""
    test.assertEqual(installed_files(prefix), FILES, "installed under " + prefix)
    test.assertTrue(os.access(os.path.join(prefix, "bin/text-encryptor"), os.X_OK))
    check_desktop_entry(test, prefix)
    check_metainfo(test, prefix)
    check_icons(test, prefix)
    check_manual_pages(test, prefix)
    check_copyright(test, prefix)
    test.assertIsNotNone(
        changelog_version(os.path.join(prefix, "share/doc/text-encryptor/changelog.gz")))
