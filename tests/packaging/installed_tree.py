"""What an installation holds: the program, a valid menu entry and AppStream metadata, the icon
at every size, the manual pages, the copyright and the changelog. Used on a `cmake --install`
prefix and on the usr folder of an unpacked Debian package."""
import gzip
import os
import re
import shutil
import subprocess
import tempfile
import xml.etree.ElementTree as ElementTree

APPLICATION_ID = "org.example.text_encryptor"
ICON_SIZES = (16, 24, 32, 48, 64, 128, 256)
MANUAL_PAGES = {
    # page: the section titles that say what it does, the backup rule, the line-end rule, what
    # it answers, what it reads from the environment, the files, that it is no real protection,
    # and where to look next
    "share/man/man1/text-encryptor.1.gz":
        ("DESCRIPTION", "THE BACKUP", "LINE ENDS", "EXIT STATUS", "ENVIRONMENT", "FILES",
         "NO PROTECTION", "SEE ALSO"),
    "share/man/zh_CN/man1/text-encryptor.1.gz":
        ("描述", "备份", "行尾", "退出状态", "环境变量", "文件", "并非真正的保护", "参见"),
}
FILES = sorted([
    "bin/text-encryptor",
    f"share/applications/{APPLICATION_ID}.desktop",
    f"share/metainfo/{APPLICATION_ID}.metainfo.xml",
    f"share/icons/hicolor/scalable/apps/{APPLICATION_ID}.svg",
    "share/doc/text-encryptor/copyright",
    "share/doc/text-encryptor/changelog.gz",
    *MANUAL_PAGES,
    *(f"share/icons/hicolor/{size}x{size}/apps/{APPLICATION_ID}.png" for size in ICON_SIZES),
])
SOURCES = os.path.realpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "../.."))
LICENSE = os.path.join(SOURCES, "LICENSE")
# desktop-file-validate learnt SingleMainWindow (Desktop Entry 1.5) in 0.27; Debian 12 has 0.26,
# which takes the key for an unknown one. Lintian, appstream and the desktops know it.
SINGLE_MAIN_WINDOW_UNKNOWN = ('error: file contains key "SingleMainWindow" in group "Desktop '
                              'Entry", but keys extending the format should start with "X-"')
# appstream 1.0 names the developer by <developer id=...>; Debian 12's appstream 0.16 reads
# <developer_name> and, knowing no <developer>, says so among its notes.
DEVELOPER_UNKNOWN = re.compile(r"I: org\.example\.text_encryptor:\d+: unknown-tag developer")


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


def installed_version(package):
    return subprocess.run(["dpkg-query", "-W", "-f", "${Version}", package], check=True,
                          capture_output=True, text=True).stdout


def older_than(package, version):
    return subprocess.run(["dpkg", "--compare-versions", installed_version(package), "lt",
                           version]).returncode == 0


def check_desktop_entry(test, prefix):
    path = os.path.join(prefix, f"share/applications/{APPLICATION_ID}.desktop")
    code, report = quiet_run(tool(test, "desktop-file-validate", "desktop-file-utils"), path)
    if older_than("desktop-file-utils", "0.27"):
        report = report.replace(f"{path}: {SINGLE_MAIN_WINDOW_UNKNOWN}\n", "")
        code = 0 if not report else code
    test.assertEqual((code, report), (0, ""))
    entry = desktop_entry(path)
    # Started from the menu, the installed program gets no arguments, so the entry offers to
    # open no file and no kind of file.
    test.assertEqual(entry["Exec"], "text-encryptor")
    test.assertNotIn("MimeType", entry)
    # A second start brings the running window to the front: a desktop offers no new window.
    test.assertEqual(entry["SingleMainWindow"], "true")
    # The Chinese name is the window's own title; the English one is for other languages.
    test.assertEqual(entry["Name[zh_CN]"], "文本加密器")
    test.assertTrue(entry["Name"])
    # Named by the application's id, as a sandboxed build exports only such icons.
    test.assertEqual(entry["Icon"], APPLICATION_ID)


def check_metainfo(test, prefix):
    path = os.path.join(prefix, f"share/metainfo/{APPLICATION_ID}.metainfo.xml")
    code, report = quiet_run(tool(test, "appstreamcli", "appstream"), "validate", "--pedantic",
                             "--no-net", "--no-color", path)
    notes = re.findall(r"(?m)^[EWIP]: .*", report)
    if older_than("appstream", "1.0"):
        notes = [note for note in notes if not DEVELOPER_UNKNOWN.fullmatch(note)]
    test.assertEqual((code, notes), (0, []), report)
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
    test.assertEqual(component.findtext("icon[@type='stock']"), APPLICATION_ID)
    # The developer as appstream 1.0 names one, with an id, and as older readers do.
    developer = component.find("developer")
    test.assertTrue(developer.get("id"))
    test.assertEqual(developer.findtext("name"), component.findtext("developer_name"))
    # Found in a software centre by the words a user types, in either language.
    keywords = {}
    for keyword in component.findall("keywords/keyword"):
        keywords.setdefault(keyword.get(lang), set()).add(keyword.text)
    test.assertLessEqual({"encrypt", "decrypt"}, keywords.get(None, set()))
    test.assertLessEqual({"加密", "解密"}, keywords.get("zh_CN", set()))
    check_found_by_search(test, path)


def check_found_by_search(test, metainfo):
    """appstreamcli, as a software centre does, finds the installed metadata by its keywords: the
    metadata folder is this one alone, in a mount namespace of the search's own."""
    unshare = tool(test, "unshare", "util-linux")
    appstreamcli = tool(test, "appstreamcli", "appstream")
    with tempfile.TemporaryDirectory(prefix="text-encryptor-search-") as scratch:
        shown = os.path.join(scratch, "metainfo")
        os.mkdir(shown)
        shutil.copy(metainfo, shown)
        cache = os.path.join(scratch, "cache")
        script = ('mount --make-rprivate / && mount --bind "$1" /usr/share/metainfo && '
                  'exec "$2" search --no-cache --cachepath "$3" "$4"')
        for locale, word in (("C.UTF-8", "encrypt"), ("C.UTF-8", "decrypt"),
                             ("zh_CN.UTF-8", "加密"), ("zh_CN.UTF-8", "解密")):
            with test.subTest(search=word):
                found = subprocess.run(
                    [unshare, "--map-root-user", "--mount", "sh", "-c", script, "search", shown,
                     appstreamcli, cache, word], capture_output=True, text=True,
                    env={"PATH": os.environ["PATH"], "LANG": locale, "HOME": scratch})
                test.assertIn(f"Identifier: {APPLICATION_ID} ", found.stdout,
                              found.stdout + found.stderr)


def picture_kind(path):
    """The PNG's colour type and depth, and how many levels its alpha channel takes."""
    kind = subprocess.run(["identify", "-format", "%[png:IHDR.color_type] %[png:IHDR.bit_depth]",
                           path], check=True, capture_output=True, text=True).stdout
    alpha_levels = subprocess.run(["convert", path, "-alpha", "extract", "-format", "%k", "info:"],
                                  check=True, capture_output=True, text=True).stdout
    return kind, int(alpha_levels)


def check_icons(test, prefix):
    for size in ICON_SIZES:
        icon = os.path.join(prefix, f"share/icons/hicolor/{size}x{size}/apps/{APPLICATION_ID}.png")
        with test.subTest(icon=icon):
            test.assertEqual(picture_size(icon), f"{size}x{size}")
            # Every size is drawn alike: full colour with a smooth, many-levelled edge, no
            # palette or hard cut-out of its own.
            kind, alpha_levels = picture_kind(icon)
            test.assertEqual(kind, "6 (RGBA) 8")
            test.assertGreater(alpha_levels, 8)
    svg = ElementTree.parse(
        os.path.join(prefix, f"share/icons/hicolor/scalable/apps/{APPLICATION_ID}.svg")).getroot()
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
    # man opens the English page by default and the Chinese one when asked for its language.
    # (LANGUAGE, which translates man's own messages, does not choose the page; and man looks
    # for the languages' folders in MANPATH's folders, not in one given with -M.)
    pages = os.path.join(prefix, "share/man")
    for options, page in (((), "man1"), (("-L", "zh_CN"), "zh_CN/man1")):
        with test.subTest(options=options):
            found = subprocess.run([man, *options, "-w", "text-encryptor"], capture_output=True,
                                   text=True, env={**env, "MANPATH": pages})
            test.assertEqual((found.returncode, found.stdout),
                             (0, os.path.join(pages, page, "text-encryptor.1.gz") + "\n"))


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


def check_installed_tree(test, prefix, also=()):
    """Fails `test` unless `prefix` holds exactly what the program brings, and the files `also`
    names, each part valid."""
    test.assertEqual(installed_files(prefix), sorted([*FILES, *also]), "installed under " + prefix)
    test.assertTrue(os.access(os.path.join(prefix, "bin/text-encryptor"), os.X_OK))
    check_desktop_entry(test, prefix)
    check_metainfo(test, prefix)
    check_icons(test, prefix)
    check_manual_pages(test, prefix)
    check_copyright(test, prefix)
    test.assertIsNotNone(
        changelog_version(os.path.join(prefix, "share/doc/text-encryptor/changelog.gz")))
