"""The window as assistive technology reads it, through the accessibility bus of a private D-Bus
session, in the default locale C.UTF-8: the names and roles of its controls; Qt's own texts (the
message box, the file dialog, the name box's context menu) and the failure reasons in Chinese;
the notice after a command, a notification in a status bar that appears with each notice; and a
keyboard whose repeated Space or Enter does nothing."""
import os
import re
import subprocess
import tempfile
import time
import unittest
from pathlib import Path

from accessibility import AccessibilityBus, children, descendants, dump, role, settled
from coding import encrypt
from window_places import BROWSE, DECRYPT, ENCRYPT, NAME_BOX, NOTICE, PROGRESS_BAR, text_columns
from xsession import (MESSAGE_TITLE, TITLE, WindowTestCase, wait_for_new_file,
                      wait_until)

BUS = AccessibilityBus()
TEXT_WIDTH = os.environ.get("TEXT_WIDTH", "")


def setUpModule():
    BUS.start()


def tearDownModule():
    BUS.close()


def english_words(name):
    """Runs of two or more Latin letters in a name, key names after a tab left out."""
    return re.findall(r"[A-Za-z]{2,}", name.split("\t")[0])


class AccessibleTestCase(WindowTestCase):
    def setUp(self):
        super().setUp()
        self.folder = tempfile.mkdtemp(dir=self.session.folder)
        # Started in an empty folder, so that the file dialog lists no names of files.
        self.program = self.started(cwd=self.folder, env=BUS.environment())
        self.application = BUS.application(self.program.process.pid)

    def top_level(self, wanted_role, name):
        """The program's top-level accessible of this role and name, once it is there."""
        return wait_until(lambda: next((c for c in children(self.application) if c is not None
                                        and role(c) == wanted_role and c.name == name), None),
                          f"the {wanted_role} {name}")

    def frame(self):
        return self.top_level("frame", TITLE)

    def named(self, accessible, wanted_role):
        """The names of the accessibles of one role under `accessible`, in order."""
        return [d.name for d in descendants(accessible) if role(d) == wanted_role]

    def assertChinese(self, accessible, roles):
        """No name of these roles under `accessible` holds an English word."""
        for d in descendants(accessible):
            if role(d) in roles:
                self.assertEqual(english_words(d.name), [], f"{role(d)} {d.name!r}")


class NamesTest(AccessibleTestCase):
    def test_the_window_is_a_frame_of_named_controls(self):
        frame = self.frame()
        controls = [(role(c), c.name) for c in children(frame)]
        self.assertEqual(controls, [
            ("label", "文本文件名："),
            ("progress bar", "进度"),
            ("status bar", ""),  # the notice after a command, empty until then
            ("text", "文本文件名："),  # named by its label
            ("push button", "加密文件"),
            ("push button", "浏览文件"),
            ("push button", "解密文件"),
            ("push button", "退出程序"),
        ], dump(frame))
        # The background picture is no control.
        self.assertNotIn("image", [role(d) for d in descendants(self.application)])
        # The buttons' tooltips are their names.
        for button in children(frame)[4:]:
            self.assertEqual(button.description, button.name)


class QtTextsTest(AccessibleTestCase):
    def test_the_message_box_button_is_chinese(self):
        self.program.click(ENCRYPT)  # no name: the message
        alert = self.top_level("alert", MESSAGE_TITLE)
        self.assertEqual(self.named(alert, "label"), ["文本文件名不能为空！"])
        self.assertEqual(self.named(alert, "push button"), ["确定"], dump(alert))
        self.session.key("Return")
        wait_until(lambda: not self.session.windows(MESSAGE_TITLE), "the message box to close")

    def test_the_file_dialog_is_chinese(self):
        self.program.click(BROWSE)
        dialog = self.top_level("dialog", "请选择文本文件名")
        # Labels, buttons and column heads: everything but paths and the filters' patterns.
        wait_until(lambda: "取消" in self.named(dialog, "push button"), "the dialog's buttons")
        tree = dump(dialog)
        self.assertEqual(self.named(dialog, "label"), ["查找范围：", "文件名称(N)：", "文件类型："],
                         tree)
        self.assertEqual(self.named(dialog, "push button"),
                         ["后退", "前进", "父目录", "新建文件夹", "列表视图", "详情视图", "打开(O)",
                          "取消"], tree)
        self.assertEqual(self.named(dialog, "table column header"),
                         ["名称", "体积", "类型", "修改日期"], tree)
        self.assertIn("计算机", self.named(dialog, "list item"), tree)
        self.assertChinese(dialog, {"label", "push button", "table column header", "dialog"})
        self.session.key("Escape")
        wait_until(lambda: not self.session.windows("请选择文本文件名"), "the dialog to close")

    def test_the_file_dialog_lists_kinds_sizes_and_dates_in_chinese(self):
        os.mkdir(Path(self.folder, "sub"))
        Path(self.folder, "a.txt").write_bytes(b"hello")
        # A day and an hour of one digit each, which a locale may write with or without a nought.
        when = time.mktime((2024, 3, 5, 7, 8, 0, 0, 0, -1))
        for name in ("sub", "a.txt"):
            os.utime(Path(self.folder, name), (when, when))
        self.program.click(BROWSE)
        dialog = self.top_level("dialog", "请选择文本文件名")
        cells = wait_until(lambda: (lambda c: len(c) == 8 and c)(
            self.named(dialog, "table cell")), "the two entries in the list")
        self.assertEqual(cells[:3] + cells[4:7], ["sub", "", "文件夹", "a.txt", "5 字节", "纯文本文档"],
                         dump(dialog))
        self.assertEqual((cells[3], cells[7]), ("2024/3/5 07:08",) * 2)
        self.session.key("Escape")
        wait_until(lambda: not self.session.windows("请选择文本文件名"), "the dialog to close")

    def test_the_name_box_context_menu_is_chinese(self):
        # A popup menu is no top-level accessible: it shows itself by the focus of its items.
        focused = []
        listener = lambda event: event.detail1 and focused.append(event.source)
        BUS.pyatspi.Registry.registerEventListener(listener, "object:state-changed:focused")
        self.addCleanup(BUS.pyatspi.Registry.deregisterEventListener, listener,
                        "object:state-changed:focused")
        self.session.type("abc")  # so that its items are enabled
        self.session.key("Menu", "Down")
        item = wait_until(lambda: BUS.pump() or next(
            (s for s in focused if role(s) == "menu item"), None), "a focused menu item")
        menu = item.parent
        self.assertEqual(role(menu), "popup menu")
        items = [c.name.split("\t")[0] for c in children(menu) if role(c) == "menu item"]
        self.assertEqual(items, ["撤消(U)", "重做(R)", "剪切(T)", "复制(C)", "粘贴(P)", "删除",
                                 "全选"], dump(menu))
        self.assertChinese(menu, {"menu item"})
        self.session.key("Escape")


class FailureReasonTest(AccessibleTestCase):
    def test_the_systems_reason_is_chinese(self):
        file = Path(self.folder, "notes.txt")
        file.write_bytes(b"text\n")
        os.mkdir(Path(self.folder, "notes.bak"))  # the backup's name is taken
        self.program.click(NAME_BOX)
        self.session.type(str(file))
        self.program.click(ENCRYPT)
        alert = self.top_level("alert", MESSAGE_TITLE)
        self.assertEqual(self.named(alert, "label"), [
            f"加密失败，文件“{file}”保持原样。\n"
            f"无法创建备份文件“{self.folder}/notes.bak”：不能为原文件建立这个名字。\n"
            "原因：同名的文件已存在"])
        self.assertEqual(file.read_bytes(), b"text\n")


class RepeatedKeyTest(AccessibleTestCase):
    """Space on encrypt, then Space and Enter again; then the same on decrypt."""

    def name_box(self):
        return next(c for c in children(self.frame()) if role(c) == "text")

    def focused(self):
        return next((d for d in descendants(self.frame())
                     if d.getState().contains(BUS.pyatspi.STATE_FOCUSED)), None)

    def text(self):
        return self.name_box().queryText().getText(0, -1)

    def press_again_and_settle(self, name):
        """Space, Return and keypad Enter once more, then a letter: once the letter shows in
        the name box, every key before it has been handled, and none of them typed anything."""
        self.session.key("space", "Return", "KP_Enter")
        self.session.type("x")
        wait_until(lambda: self.text().endswith("x"), "the keys in the name box")
        self.assertEqual(self.text(), name + "x")
        self.assertIsNone(self.program.process.poll(), "the program ended")
        self.assertEqual(self.session.windows(MESSAGE_TITLE), [])

    def test_a_repeated_space_or_enter_runs_no_command(self):
        file = Path(self.folder, "notes.txt")
        original = b"line one\nline two\n"
        file.write_bytes(original)
        name = str(file)
        encrypted = encrypt(original.replace(b"\n", b"\r\n"))

        # The box has the focus at start: the name, Tab to browse, Tab to encrypt, Space.
        self.session.type(name)
        self.session.key("Tab", "Tab")
        wait_until(lambda: (f := self.focused()) and f.name == "加密文件", "the focus on encrypt")
        before = file.stat().st_ino
        self.session.key("space")
        self.assertEqual(wait_for_new_file(file, before, "the file to be encrypted"), encrypted)
        wait_until(lambda: (focused := self.focused()) is not None and role(focused) == "text",
                   "the focus in the name box")
        self.press_again_and_settle(name)
        self.assertEqual(file.read_bytes(), encrypted)

        # Decrypt likewise: from the box, Tab to browse, Tab to decrypt (encrypt is disabled).
        self.session.key("ctrl+a", "BackSpace")
        self.session.type(name)
        wait_until(lambda: self.text() == name, "the name again")
        self.session.key("Tab", "Tab")
        wait_until(lambda: (f := self.focused()) and f.name == "解密文件", "the focus on decrypt")
        before = file.stat().st_ino
        self.session.key("space")
        self.assertEqual(wait_for_new_file(file, before, "the file to be decrypted"),
                         original.replace(b"\n", b"\r\n"))
        wait_until(lambda: (focused := self.focused()) is not None and role(focused) == "text",
                   "the focus in the name box")
        self.press_again_and_settle(name)
        self.assertEqual(file.read_bytes(), original.replace(b"\n", b"\r\n"))
        self.assertEqual(sorted(os.listdir(self.folder)), ["notes.bak", "notes.txt"])


class NoticeTest(AccessibleTestCase):
    """What a screen reader hears after each command: a notification, in the status bar, that
    appears with each notice."""

    def setUp(self):
        super().setUp()
        self.heard = []

        def listener(event):
            try:
                if (event.detail1 and role(event.source) == "notification" and
                        role(event.source.parent) == "status bar"):
                    self.heard.append(event.source.name)
            except Exception:  # a change of the file dialog's, which has gone since
                pass
        BUS.pyatspi.Registry.registerEventListener(listener, "object:state-changed:showing")
        self.addCleanup(BUS.pyatspi.Registry.deregisterEventListener, listener,
                        "object:state-changed:showing")

    def hear(self, notice):
        wait_until(lambda: BUS.pump() or notice in self.heard, f"the notice {notice}")
        # Shown in the label's row, which the label has left.
        wait_until(lambda: text_columns(self.session.screenshot(), self.program.layout(),
                                        NOTICE) > 20, "the notice in the window")

    def choose(self, file):
        """Browses for the file, typing its name into the dialog once it takes keys."""
        self.program.click(BROWSE)
        dialog = self.top_level("dialog", "请选择文本文件名")
        wait_until(settled(lambda: any(role(d) == "text" and
                                       d.getState().contains(BUS.pyatspi.STATE_FOCUSED)
                                       for d in descendants(dialog))),
                   "the dialog's name box focused")
        self.session.type(str(file))
        wait_until(settled(lambda: any(role(d) == "text" and
                                       d.queryText().getText(0, -1) == str(file)
                                       for d in descendants(dialog))), "the name in the dialog")
        self.session.key("Return")
        name_box = next(c for c in children(self.frame()) if role(c) == "text")
        wait_until(lambda: name_box.queryText().getText(0, -1) == str(file), "the chosen name")

    def test_each_command_says_what_became_of_the_backup(self):
        text, table = Path(self.folder, "report.txt"), Path(self.folder, "report.csv")
        for file in (text, table):
            file.write_bytes(b"figures\n")
        self.choose(text)
        self.program.click(ENCRYPT)
        self.hear("已加密，备份为 report.bak")
        # The second file of the same backup name gets none of its own, and hears so.
        self.choose(table)
        self.program.click(ENCRYPT)
        self.hear("已加密；report.bak 已存在，保留原样，未另作备份")
        self.program.click(DECRYPT)
        self.hear("已解密，备份 report.bak 未改动")
        self.assertEqual(Path(self.folder, "report.bak").read_bytes(), b"figures\n")
        self.assertEqual(self.session.windows(MESSAGE_TITLE), [])


    def test_a_long_notice_shows_whole_apart_from_the_label(self):
        for name in ("notes.txt", "notes.doc"):
            Path(self.folder, name).write_bytes(b"text\n")
        status_bar = next(c for c in children(self.frame()) if role(c) == "status bar")
        for name, notice in (("notes.txt", "已加密，备份为 notes.bak"),
                             ("notes.doc", "已加密；notes.bak 已存在，保留原样，未另作备份")):
            self.choose(Path(self.folder, name))
            self.program.click(ENCRYPT)
            wait_until(lambda: status_bar.name == notice, f"the notice {notice}")
        wait_until(lambda: text_columns(self.session.screenshot(), self.program.layout(),
                                        NOTICE) > 20, "the notice in the window")
        # The label stands aside: the notice is not read as the name.
        label = next(c for c in children(self.frame()) if role(c) == "label")
        self.assertFalse(label.getState().contains(BUS.pyatspi.STATE_SHOWING))
        # It starts where the label did and reaches past where the progress bar ends.
        layout, shot = self.program.layout(), self.session.screenshot()
        left, top, width, height = NOTICE
        bar_end = PROGRESS_BAR[0] + PROGRESS_BAR[2]
        self.assertGreater(text_columns(shot, layout, (left, top, PROGRESS_BAR[0] - left, height)),
                           30)
        self.assertGreater(text_columns(shot, layout, (bar_end, top, left + width - bar_end, height)),
                           3)


class NameTipTest(AccessibleTestCase):
    def test_the_name_box_tip_shows_the_whole_name(self):
        name = "/" + "/".join(["a-rather-long-folder-name"] * 5) + "/notes.txt"
        self.program.click(NAME_BOX)
        self.session.type(name)
        box = next(c for c in children(self.frame()) if role(c) == "text")
        wait_until(lambda: box.queryText().getText(0, -1) == name, "the typed name")
        x, y = self.program.layout().centre(NAME_BOX)
        self.session.xdotool("mousemove", "--sync", x + 3, y)
        self.top_level("tool tip", name)


class FileDialogTest(AccessibleTestCase):
    """Where the dialog opens, and its list's columns, which show whole."""

    def open_dialog(self, program):
        program.click(BROWSE)
        return self.top_level("dialog", "请选择文本文件名")

    def cells(self, dialog, count):
        return wait_until(settled(lambda: (lambda c: len(c) == count and c)(
            [d for d in descendants(dialog) if role(d) == "table cell"])),
            f"{count} cells in the list")

    @staticmethod
    def extents(accessible):
        return accessible.queryComponent().getExtents(BUS.pyatspi.DESKTOP_COORDS)

    def close_dialog(self):
        self.session.key("Escape")
        wait_until(lambda: not self.session.windows("请选择文本文件名"), "the dialog to close")

    def test_it_opens_in_the_folder_of_the_name_or_of_the_last_choice(self):
        first, second = Path(self.folder, "first"), Path(self.folder, "second")
        for folder in (first, second):
            folder.mkdir()
            Path(folder, folder.name + ".txt").write_bytes(b"text\n")
        # The folder of the name in the box.
        self.program.click(NAME_BOX)
        self.session.type(str(first / "first.txt"))
        dialog = self.open_dialog(self.program)
        self.assertIn("first.txt", [c.name for c in self.cells(dialog, 4)])
        # A file chosen in another folder, then the box emptied: the dialog opens there.
        self.session.type(str(second / "second.txt"))
        self.session.key("Return")
        box = next(c for c in children(self.frame()) if role(c) == "text")
        wait_until(lambda: box.queryText().getText(0, -1) == str(second / "second.txt"),
                   "the chosen name")
        self.program.click(NAME_BOX)
        self.session.key("ctrl+a", "BackSpace")
        wait_until(lambda: box.queryText().getText(0, -1) == "", "the box emptied")
        dialog = self.open_dialog(self.program)
        self.assertIn("second.txt", [c.name for c in self.cells(dialog, 4)])
        self.close_dialog()
        # Found out each time, and kept nowhere: the program keeps no settings, nor does the
        # dialog, though Qt's own.
        self.assertEqual(list(Path(self.session.config).rglob("*")), [])

    def test_the_columns_show_whole_at_every_scale(self):
        file = Path(self.folder, "a.txt")
        file.write_bytes(b"hello")
        when = time.mktime((2024, 12, 25, 10, 22, 0, 0, 0, -1))
        os.utime(file, (when, when))
        self.program.kill()
        for scale in (1, 2):
            with self.subTest(scale=scale):
                program = self.started(cwd=self.folder, env=BUS.environment(), scale=scale)
                try:
                    self.check_columns(program, scale)
                finally:
                    program.kill()
                    wait_until(lambda: not self.session.windows(TITLE), "the window to go")

    def check_columns(self, program, scale):
        self.application = BUS.application(program.process.pid)
        dialog = self.open_dialog(program)
        cells = self.cells(dialog, 4)
        texts = [c.name for c in cells]
        self.assertEqual(texts[1:], ["5 字节", "纯文本文档", "2024/12/25 10:22"])
        # In the screen's pixels: the width each text needs at the scale, and the cells' widths
        # as the dialog's own, in whatever pixels the bus gives, compares with its window's.
        widths = [scale * int(w) for w in subprocess.run(
            [TEXT_WIDTH, *texts[1:]], env={**self.session.env, "QT_SCALE_FACTOR": "1"},
            capture_output=True, text=True, check=True, timeout=30).stdout.split()]
        window = self.session.windows("请选择文本文件名")[0]
        ratio = self.session.geometry(window)[2] / self.extents(dialog).width
        for cell, text, width in zip(cells[1:], texts[1:], widths):
            self.assertGreaterEqual(self.extents(cell).width * ratio, width, text)
        self.close_dialog()


if __name__ == "__main__":
    unittest.main()
