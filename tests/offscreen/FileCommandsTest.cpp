// The four commands of the main window, through its click handler, on real files.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAccessible>
#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>

#include "RecordingMessageBox.h"
#include "TempFolder.h"
#include "UnprivilegedUser.h"
#include "Utf16File.h"
#include "adapters/CommonDialog.h"
#include "adapters/ImageButton.h"
#include "adapters/ProgressBar.h"
#include "cipher/dsEncrypt.h"
#include "commands/FileCommands.h"
#include "window/Command.h"
#include "window/Notice.h"
#include "window/Texts.h"
#include "window/frmEncrypt.h"

using namespace encryptor;

namespace {

// An open-file dialog that answers from a script and remembers how it was asked.
class ScriptedDialog : public CommonDialog {
  public:
    std::deque<QString> answers;
    QString askedTitle;
    QStringList askedFilters;

  protected:
    QString AskForFile(const QString& title, const QStringList& nameFilters) override {
        askedTitle = title;
        askedFilters = nameFilters;
        QString answer = answers.empty() ? QString() : answers.front();
        if (!answers.empty()) {
            answers.pop_front();
        }
        return answer;
    }
};

std::string Encoded(const std::string& text) {
    std::int16_t depth = frmEncrypt::Shift;
    return dsEncrypt().Encode(text, depth);
}

// Every byte but NUL, which marks a file that is no text.
// Every byte a text may hold, in order: of the control codes, only tab, the line ends, vertical
// tab, form feed, ISO-2022's shifts and escape, and DOS's end of file.
std::string EveryTextByte() {
    const std::string controls("\t\n\v\f\r\x0E\x0F\x1A\x1B", 9);
    std::string bytes;
    for (int code = 1; code < 256; ++code) {
        if (code >= 0x20 || controls.find(static_cast<char>(code)) != std::string::npos) {
            bytes += static_cast<char>(code);
        }
    }
    return bytes;
}

class WindowCommands : public ::testing::Test {
  protected:
    WindowCommands() {
        auto scripted = std::make_unique<ScriptedDialog>();
        dialog = scripted.get();
        window = std::make_unique<frmEncrypt>(std::make_unique<RecordingMessageBox>(shown),
                                              std::move(scripted));
        if (!window->Form_Load()) {
            throw std::runtime_error("the window did not load");
        }
    }

    void Type(const std::string& name) {
        window->TxtFileName->setText(QString::fromStdString(name));
    }
    void Click(std::int16_t index) { window->Command1_Click(index); }
    // Types the name and runs the command on it.
    void Run(std::int16_t index, const std::string& name) {
        Type(name);
        Click(index);
    }
    bool Enabled(std::int16_t index) const { return window->Command1[index]->isEnabled(); }
    void ExpectNoMessages() {
        for (const ShownMessage& message : shown) {
            ADD_FAILURE() << "message: " << message.prompt.toStdString();
        }
        shown.clear();
    }
    // The one message shown since the last check, titled 提示 and of the given style.
    QString TakeMessage(MsgBoxStyle style) {
        EXPECT_EQ(shown.size(), 1u);
        if (shown.empty()) {
            return {};
        }
        const ShownMessage message = shown.front();
        EXPECT_EQ(message.style, style);
        EXPECT_EQ(message.title, QStringLiteral("提示"));
        shown.clear();
        return message.prompt;
    }
    // The answer to a failed check.
    QString TakeInformation() { return TakeMessage(MsgBoxStyle::Information); }
    // The report of a failure after the checks.
    QString TakeFailure() { return TakeMessage(MsgBoxStyle::Exclamation); }

    TempFolder folder;
    std::vector<ShownMessage> shown;
    ScriptedDialog* dialog;
    std::unique_ptr<frmEncrypt> window;
};

TEST_F(WindowCommands, AnEmptyNameIsRefused) {
    WriteFile(folder / "notes.txt", "text");
    for (const std::int16_t command : {kEncrypt, kDecrypt}) {
        Run(command, "");
        EXPECT_EQ(TakeInformation(), QStringLiteral("文本文件名不能为空！"));
    }
    // Spaces are a name, of a file that does not exist.
    Run(kEncrypt, "  ");
    EXPECT_EQ(TakeInformation(), QStringLiteral("  文件不存在！"));
    EXPECT_EQ(ReadFile(folder / "notes.txt"), "text");
    EXPECT_EQ(folder.Names(), (std::set<std::string>{"notes.txt"}));
    EXPECT_TRUE(Enabled(kEncrypt));
    EXPECT_TRUE(Enabled(kDecrypt));
}

TEST_F(WindowCommands, ANameThatIsNoFileIsReportedAndCleared) {
    ::mkdir((folder / "folder.txt").c_str(), 0755);
    ::mkfifo((folder / "pipe.txt").c_str(), 0644);
    for (const std::string& name : {folder / "missing.txt", folder / "folder.txt",
                                    folder / "pipe.txt", std::string("/dev/null")}) {
        for (const std::int16_t command : {kEncrypt, kDecrypt}) {
            Run(command, name);
            EXPECT_EQ(TakeInformation(),
                      QString::fromStdString(name) + QStringLiteral("文件不存在！"));
            EXPECT_EQ(window->TxtFileName->text(), QString());
        }
    }
    EXPECT_TRUE(Enabled(kEncrypt));
    EXPECT_TRUE(Enabled(kDecrypt));
    EXPECT_EQ(folder.Names(), (std::set<std::string>{"folder.txt", "pipe.txt"}));
}

TEST_F(WindowCommands, EncryptBacksUpOnceThenShiftsEveryCharacter) {
    const std::string file = folder / "notes.txt";
    WriteFile(file, "first line\r\nsecond line\r\n");

    Run(kEncrypt, file);
    ExpectNoMessages();
    EXPECT_EQ(ReadFile(folder / "notes.bak"), "first line\r\nsecond line\r\n");
    EXPECT_EQ(ReadFile(file), Encoded("first line\r\nsecond line\r\n"));

    // Nothing remembers that the file is encrypted: a second encrypt shifts again, and the
    // backup keeps the file as it was at the first.
    const std::string once = ReadFile(file);
    Run(kEncrypt, file);
    ExpectNoMessages();
    EXPECT_EQ(ReadFile(file), Encoded(once + "\r\n"));
    EXPECT_EQ(ReadFile(folder / "notes.bak"), "first line\r\nsecond line\r\n");
    EXPECT_EQ(folder.Names(), (std::set<std::string>{"notes.txt", "notes.bak"}));
}

// Watches the window's own progress bar: whether it was shown, and every value it took.
class ProgressWatch : public QObject {
  public:
    explicit ProgressWatch(ProgressBar* bar) : bar_(bar) {
        bar->installEventFilter(this);
        QObject::connect(bar, &QProgressBar::valueChanged, this,
                         [this](int value) { values.push_back(value); });
    }
    bool shown = false;
    std::vector<int> values;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == bar_ && event->type() == QEvent::ShowToParent) {
            shown = true;
        }
        return false;
    }

  private:
    ProgressBar* bar_;
};

TEST_F(WindowCommands, TheProgressBarRunsToItsEndAndHidesDuringEveryCommand) {
    const std::string file = folder / "notes.txt";
    WriteFile(file, std::string(3 << 20, 'x'));
    for (const std::int16_t command : {kEncrypt, kDecrypt}) {
        ProgressWatch watch(window->ProgressBar1);
        Run(command, file);
        ExpectNoMessages();
        EXPECT_TRUE(watch.shown);
        ASSERT_FALSE(watch.values.empty());
        EXPECT_EQ(watch.values.back(), window->ProgressBar1->maximum());
        EXPECT_TRUE(std::is_sorted(watch.values.begin(), watch.values.end()));
        EXPECT_TRUE(window->ProgressBar1->isHidden());
    }
}

// What the user does while a command runs: clicks and typing are dropped, Esc or a close cancels,
// and the notice says what came of it. The command waits meanwhile for the lock on the file's
// folder, which the test holds until it has acted. An Esc once the file is in place, as the bar
// reaches its end, comes too late.
TEST_F(WindowCommands, WhileACommandRunsOnlyEscOrACloseIsTakenAndBothCancelIt) {
    const std::string file = folder / "notes.txt";
    const std::string content(3 << 20, 'x');
    enum class Then { Nothing, Esc, Close, LateEsc };
    for (const Then then : {Then::Nothing, Then::Esc, Then::Close, Then::LateEsc}) {
        SCOPED_TRACE(static_cast<int>(then));
        WriteFile(file, content);
        Type(file);
        window->Command1[kEncrypt]->setEnabled(true);
        window->show();
        bool acted = false;
        bool busyCursor = false;
        bool openAfterClose = false;
        bool focusStayed = false;
        bool stopShown = false;
        const auto act = [&] {
            acted = true;
            busyCursor = QGuiApplication::overrideCursor() &&
                         QGuiApplication::overrideCursor()->shape() == Qt::WaitCursor;
            // A click as the window system gives it, to the window, which would hand the focus
            // to the control beneath.
            QWidget* const focused = window->focusWidget();
            QTest::mouseClick(window->windowHandle(), Qt::LeftButton, Qt::NoModifier,
                              window->Command1[kDecrypt]->geometry().center());
            focusStayed = window->focusWidget() == focused;
            QTest::mouseClick(window->Command1[kDecrypt], Qt::LeftButton);
            QTest::keyClicks(window->TxtFileName, "typed");
            QTest::keyClick(window->Command1[kExit], Qt::Key_Space);
            if (then == Then::Esc || then == Then::LateEsc) {
                QTest::keyClick(window->TxtFileName, Qt::Key_Escape);
            }
            if (then == Then::Close) {
                window->close();
                openAfterClose = window->isVisible();
            }
            // Asked to stop, the window says so at once, in the progress bar's row.
            stopShown = window->StatusNotice->Text() == "正在取消…" &&
                        window->StatusNotice->Shown() && !window->ProgressBar1->isVisible();
        };
        const int lock = ::open(folder.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(lock, 0);
        ASSERT_EQ(::flock(lock, LOCK_EX), 0);
        QMetaObject::Connection watch;
        if (then == Then::LateEsc) {
            ASSERT_EQ(::flock(lock, LOCK_UN), 0);
            watch = QObject::connect(window->ProgressBar1, &QProgressBar::valueChanged,
                                     window.get(), [&](int value) {
                                         if (!acted && value == ProgressBar::kSteps) {
                                             act();
                                         }
                                     });
        } else {
            // Runs in the window's wait for the command, which cannot start before the unlock.
            QTimer::singleShot(0, window.get(), [&] {
                act();
                EXPECT_EQ(::flock(lock, LOCK_UN), 0);
            });
        }
        Click(kEncrypt);
        QObject::disconnect(watch);
        ASSERT_EQ(::close(lock), 0);

        ASSERT_TRUE(acted);
        EXPECT_TRUE(busyCursor);
        EXPECT_TRUE(focusStayed);
        EXPECT_EQ(stopShown, then != Then::Nothing);
        ExpectNoMessages();
        // Nothing typed, no decrypt, no exit.
        EXPECT_EQ(window->TxtFileName->text(), QString::fromStdString(file));
        EXPECT_TRUE(Enabled(kDecrypt));
        EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
        EXPECT_FALSE(window->ProgressBar1->isVisible());
        if (then == Then::Nothing || then == Then::LateEsc) {
            EXPECT_EQ(ReadFile(file), Encoded(content + "\r\n"));
            EXPECT_FALSE(Enabled(kEncrypt));
            EXPECT_EQ(
                window->StatusNotice->Text(),
                QString(then == Then::LateEsc ? "来不及取消：" : "") + "已加密，备份为 notes.bak");
            std::filesystem::remove(folder / "notes.bak");
            continue;
        }
        // Cancelled: the file as it was, no backup left, encrypt still there to run again.
        EXPECT_EQ(ReadFile(file), content);
        EXPECT_EQ(folder.Names(), std::set<std::string>{"notes.txt"});
        EXPECT_TRUE(Enabled(kEncrypt));
        EXPECT_EQ(window->StatusNotice->Text(), "已取消，文件保持原样");
        // Esc leaves the window open; a close waits for the cancel, then closes it.
        EXPECT_EQ(window->isVisible(), then == Then::Esc);
        if (then == Then::Close) {
            EXPECT_TRUE(openAfterClose);
        }
    }
}

TEST_F(WindowCommands, FilesDifferingOnlyInExtensionShareOneBackup) {
    WriteFile(folder / "notes.txt", "text file\r\n");
    WriteFile(folder / "notes.doc", "doc file\r\n");
    Run(kEncrypt, folder / "notes.txt");
    Run(kEncrypt, folder / "notes.doc");
    ExpectNoMessages();
    EXPECT_EQ(ReadFile(folder / "notes.bak"), "text file\r\n");
    EXPECT_EQ(ReadFile(folder / "notes.doc"), Encoded("doc file\r\n"));
}

TEST_F(WindowCommands, EncryptThenDecryptGivesTheTextWithCarriageReturnLineFeeds) {
    // Every byte of text: its line feed becomes a line end, its lone carriage return stays.
    const std::string everyByte = EveryTextByte();
    const std::string everyByteBack =
        everyByte.substr(0, 1) + "\r\n" + everyByte.substr(2) + "\r\n";
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"no line end", "no line end\r\n"},
        {"unix\nlines\n", "unix\r\nlines\r\n"},
        {"\r\n\r\n\n\n", "\r\n\r\n\r\n\r\n"},
        {"lone\rreturn\r\n\r", "lone\rreturn\r\n\r\r\n"},
        {"\xFF and \xFE\r\n", "\xFF and \xFE\r\n"},
        {"UTF-8 文本文件\r\n第二行\r\n", "UTF-8 文本文件\r\n第二行\r\n"},
        {"GBK \xC4\xE3\xBA\xC3\r\n", "GBK \xC4\xE3\xBA\xC3\r\n"},
        // Byte files however they start: UTF-8 with its mark, half a UTF-16 mark.
        {"\xEF\xBB\xBFUTF-8 文本\n", "\xEF\xBB\xBFUTF-8 文本\r\n"},
        {"\xFF", "\xFF\r\n"},
        {"\xFF\xFD\n\x0E", "\xFF\xFD\r\n\x0E\r\n"},
        {"\xFE\n\xFF", "\xFE\r\n\xFF\r\n"},
        {everyByte, everyByteBack},
    };
    const std::string file = folder / "round.txt";
    for (const auto& [content, back] : cases) {
        WriteFile(file, content);
        Run(kEncrypt, file);
        EXPECT_EQ(ReadFile(file), Encoded(back));
        Run(kDecrypt, file);
        ExpectNoMessages();
        EXPECT_EQ(ReadFile(file), back);
        ::unlink((folder / "round.bak").c_str());
    }
}

// What iconv makes of a UTF-16 file, in UTF-8.
std::string Iconv(const std::string& path) {
    const std::string command = "iconv -f UTF-16 -t UTF-8 '" + path + "'";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) {
        return "(iconv did not start)";
    }
    std::string out;
    char buffer[65536];
    while (const std::size_t got = std::fread(buffer, 1, sizeof buffer, pipe)) {
        out.append(buffer, got);
    }
    return ::pclose(pipe) == 0 ? out : "(iconv failed)";
}

// The window's commands take UTF-16 files by their units (the line rules are proven, piece by
// piece, in the unit tests).
TEST_F(WindowCommands, UnicodeTextFilesKeepTheirTextWithLineEndsInTheirUnits) {
    const std::string file = folder / "unicode.txt";
    for (const bool littleEndian : {true, false}) {
        const std::string back = Utf16File(u"你好\r\nworld\r\n", littleEndian);
        WriteFile(file, Utf16File(u"你好\nworld", littleEndian));
        Run(kEncrypt, file);
        EXPECT_TRUE(ReadFile(file) == Encoded(back)) << littleEndian;
        Run(kDecrypt, file);
        ExpectNoMessages();
        EXPECT_TRUE(ReadFile(file) == back) << littleEndian;
        EXPECT_EQ(Iconv(file), "你好\r\nworld\r\n") << littleEndian;
        ::unlink((folder / "unicode.bak").c_str());
    }
}

TEST_F(WindowCommands, DecryptNeverTouchesTheBackup) {
    const std::string file = folder / "notes.txt";
    WriteFile(file, Encoded("plain\r\n"));
    Run(kDecrypt, file);
    ExpectNoMessages();
    EXPECT_EQ(ReadFile(file), "plain\r\n");
    EXPECT_EQ(folder.Names(), (std::set<std::string>{"notes.txt"}));

    WriteFile(folder / "notes.bak", "an old backup");
    ::chmod((folder / "notes.bak").c_str(), 0);
    WriteFile(file, Encoded("again\r\n"));
    Run(kDecrypt, file);
    ExpectNoMessages();
    EXPECT_EQ(ReadFile(file), "again\r\n");
    EXPECT_EQ(PermissionBits(folder / "notes.bak"), 0u);
    // Readable again to see its bytes, also where the test does not run as root.
    ::chmod((folder / "notes.bak").c_str(), 0600);
    EXPECT_EQ(ReadFile(folder / "notes.bak"), "an old backup");
}

TEST_F(WindowCommands, ButtonsFollowTheCommands) {
    const std::string file = folder / "notes.txt";
    WriteFile(file, "text\r\n");
    EXPECT_TRUE(Enabled(kEncrypt));
    EXPECT_TRUE(Enabled(kDecrypt));

    Run(kEncrypt, file);
    EXPECT_FALSE(Enabled(kEncrypt));
    EXPECT_TRUE(Enabled(kDecrypt));

    // Typing another name does not enable encrypt again; neither do failed checks.
    Run(kDecrypt, "");
    Run(kDecrypt, folder / "missing.txt");
    shown.clear();
    Type(folder / "other.txt");
    EXPECT_FALSE(Enabled(kEncrypt));

    Run(kDecrypt, file);
    EXPECT_FALSE(Enabled(kEncrypt));
    EXPECT_FALSE(Enabled(kDecrypt));

    // A cancelled browse changes nothing; one that yields a file enables both.
    dialog->answers = {QString(), QString::fromStdString(file)};
    Type("typed");
    Click(kBrowse);
    EXPECT_EQ(window->TxtFileName->text(), QStringLiteral("typed"));
    EXPECT_FALSE(Enabled(kEncrypt));
    Click(kBrowse);
    EXPECT_EQ(window->TxtFileName->text(), QString::fromStdString(file));
    EXPECT_TRUE(Enabled(kEncrypt));
    EXPECT_TRUE(Enabled(kDecrypt));
    ExpectNoMessages();
}

// A name that is not UTF-8 shows with U+FFFD in its place; a look-alike next to it holds those
// very characters in UTF-8. A command acts on the chosen file, or, when the dialog's text could
// be either, on none; a typed name is the typed text.
TEST_F(WindowCommands, AChosenNameIsTheFileSystemsBytes) {
    const std::string latin1 = folder / "caf\xe9.txt";
    const std::string lookAlike = folder / "caf\xef\xbf\xbd.txt";
    const QString shown =
        QString::fromStdString(folder.path().string()) + QStringLiteral("/caf\uFFFD.txt");
    WriteFile(latin1, "chosen\r\n");
    WriteFile(lookAlike, Encoded("look-alike\r\n"));

    Type("typed before");
    dialog->answers = {shown};
    Click(kBrowse);
    EXPECT_EQ(TakeInformation(), QStringLiteral("无法确定所选的是哪个文件：“%1”。").arg(shown));
    EXPECT_EQ(window->TxtFileName->text(), QStringLiteral("typed before"));

    Type(shown.toStdString());
    Click(kDecrypt);
    ExpectNoMessages();
    EXPECT_EQ(ReadFile(lookAlike), "look-alike\r\n");
    EXPECT_EQ(ReadFile(latin1), "chosen\r\n");

    std::filesystem::remove(lookAlike);
    dialog->answers = {shown};
    Click(kBrowse);
    EXPECT_EQ(window->TxtFileName->text(), shown);
    Click(kEncrypt);
    ExpectNoMessages();
    EXPECT_EQ(ReadFile(latin1), Encoded("chosen\r\n"));
    EXPECT_EQ(folder.Names(), (std::set<std::string>{"caf\xe9.txt", "caf\xe9.bak"}));
}

TEST_F(WindowCommands, AChosenNameKeepsItsBytesUntilTheBoxChanges) {
    const std::string latin1 = folder / "caf\xe9.txt";
    WriteFile(latin1, "one\r\n");
    window->ShowChosenFile(latin1);
    const QString shown = window->TxtFileName->text();
    EXPECT_TRUE(shown.contains(QChar::ReplacementCharacter));
    Click(kEncrypt);
    ExpectNoMessages();
    EXPECT_EQ(ReadFile(latin1), Encoded("one\r\n"));
    // Edited, the box names what it shows: a file that is not there.
    Type(shown.toStdString() + "x");
    Click(kDecrypt);
    EXPECT_EQ(TakeInformation(), shown + QStringLiteral("x文件不存在！"));
    EXPECT_EQ(ReadFile(latin1), Encoded("one\r\n"));
}

// Qt hands the focus of a button being disabled to the next in the Tab order; one more Space would
// then run decrypt, or exit. The name box takes it instead, and a focus elsewhere stays.
TEST_F(WindowCommands, ACommandThatDisablesItsFocusedButtonPassesTheFocusToTheNameBox) {
    const std::string file = folder / "notes.txt";
    WriteFile(file, "text\r\n");
    window->show();
    window->activateWindow();
    struct Case {
        std::int16_t command;
        int focused;  // a button's index, or -1 for the name box
        int focusAfter;
    };
    for (const Case& c :
         {Case{kEncrypt, kEncrypt, -1}, Case{kDecrypt, kDecrypt, -1}, Case{kEncrypt, 3, 3},
          Case{kDecrypt, kBrowse, kBrowse}, Case{kEncrypt, -1, -1}}) {
        window->Command1[kEncrypt]->setEnabled(true);
        window->Command1[kDecrypt]->setEnabled(true);
        QWidget* focused = c.focused < 0 ? static_cast<QWidget*>(window->TxtFileName)
                                         : window->Command1[c.focused];
        focused->setFocus();
        ASSERT_EQ(window->focusWidget(), focused);
        Run(c.command, file);
        EXPECT_FALSE(Enabled(c.command));
        QWidget* expected = c.focusAfter < 0 ? static_cast<QWidget*>(window->TxtFileName)
                                             : window->Command1[c.focusAfter];
        EXPECT_EQ(window->focusWidget(), expected) << c.command << " " << c.focused;
    }
    // A failed command leaves its button enabled; its message gives the focus to the name box.
    window->Command1[kDecrypt]->setEnabled(true);
    window->Command1[kDecrypt]->setFocus();
    Run(kDecrypt, folder / "missing.txt");
    shown.clear();
    EXPECT_TRUE(Enabled(kDecrypt));
    EXPECT_EQ(window->focusWidget(), window->TxtFileName);
    ExpectNoMessages();
}

// Space on encrypt, then Space and Enter again: the name box, which now has the focus, takes
// none of them, but takes the next key, and a Space after it.
TEST_F(WindowCommands, ARepeatedSpaceOrEnterAfterACommandDoesNothing) {
    const std::string file = folder / "notes.txt";
    WriteFile(file, "text\n");
    Type(file);
    window->show();
    window->activateWindow();
    window->Command1[kEncrypt]->setFocus();
    QTest::keyClick(window->Command1[kEncrypt], Qt::Key_Space);
    ASSERT_FALSE(Enabled(kEncrypt));
    ASSERT_EQ(window->focusWidget(), window->TxtFileName);
    for (const Qt::Key key : {Qt::Key_Space, Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space}) {
        QTest::keyClick(window->TxtFileName, key);
    }
    EXPECT_EQ(window->TxtFileName->text(), QString::fromStdString(file));
    QTest::keyClicks(window->TxtFileName, "x ");
    EXPECT_EQ(window->TxtFileName->text(), QString::fromStdString(file + "x "));
    ExpectNoMessages();
}

// The notice in the label's row, a notification in a status bar for screen readers, names the
// backup, and shows whole.
TEST_F(WindowCommands, TheNoticeSaysWhatBecameOfTheBackup) {
    for (const char* name : {"report.txt", "report.csv"}) {
        WriteFile(folder / name, "text\n");
    }
    // Decrypt takes what encrypt wrote.
    WriteFile(folder / "alone.txt", Encoded("text\r\n"));
    window->show();
    const QAccessibleInterface* status =
        QAccessible::queryAccessibleInterface(window->StatusNotice);
    const QAccessibleInterface* line =
        QAccessible::queryAccessibleInterface(const_cast<QLabel*>(&window->StatusNotice->Line()));
    ASSERT_NE(status, nullptr);
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(status->role(), QAccessible::StatusBar);
    EXPECT_EQ(line->role(), QAccessible::Notification);
    EXPECT_EQ(line->parent()->object(), window->StatusNotice);
    EXPECT_FALSE(window->StatusNotice->Shown());
    const std::pair<std::pair<std::int16_t, const char*>, QString> cases[] = {
        {{kEncrypt, "report.txt"}, "已加密，备份为 report.bak"},
        {{kEncrypt, "report.csv"}, "已加密；report.bak 已存在，保留原样，未另作备份"},
        {{kDecrypt, "report.csv"}, "已解密，备份 report.bak 未改动"},
        {{kDecrypt, "alone.txt"}, "已解密；此文件没有备份"},
    };
    for (const auto& [command, notice] : cases) {
        Run(command.first, folder / command.second);
        EXPECT_TRUE(window->StatusNotice->Shown()) << notice.toStdString();
        EXPECT_EQ(status->text(QAccessible::Name), notice);
        EXPECT_EQ(line->text(QAccessible::Name), notice);
        // Whole, in the label's row, which the label has left.
        EXPECT_EQ(window->StatusNotice->Line().text(), notice);
        EXPECT_FALSE(window->Label1->isVisible());
        EXPECT_LE(window->StatusNotice->x(), window->Label1->x());
        EXPECT_FALSE(window->ProgressBar1->isVisible());
    }
    // Another name in the box: the notice goes and the label is back.
    window->TxtFileName->setText("other.txt");
    EXPECT_FALSE(window->StatusNotice->Shown());
    EXPECT_TRUE(status->text(QAccessible::Name).isEmpty());
    EXPECT_TRUE(window->Label1->isVisible());
    EXPECT_TRUE(window->StatusNotice->Text().isEmpty());

    // A name too long for the window: only the middle of the name is left out, in a smaller font;
    // a screen reader hears it all.
    const std::string longName = std::string(120, 'n') + ".txt";
    WriteFile(folder / longName, "text\n");
    window->Command1[kEncrypt]->setEnabled(true);
    Run(kEncrypt, folder / longName);
    const QString whole =
        "已加密，备份为 " + QString::fromStdString(std::string(120, 'n')) + ".bak";
    const QLabel& shown = window->StatusNotice->Line();
    EXPECT_EQ(line->text(QAccessible::Name), whole);
    EXPECT_TRUE(shown.text().startsWith("已加密，备份为 n")) << shown.text().toStdString();
    EXPECT_TRUE(shown.text().endsWith("nn.bak"));
    EXPECT_TRUE(shown.text().contains(QChar(0x2026)));
    EXPECT_LE(shown.fontMetrics().horizontalAdvance(shown.text()), shown.width());
    EXPECT_LT(shown.font().pixelSize(), window->font().pixelSize());
    EXPECT_GE(shown.font().pixelSize() * 10, window->font().pixelSize() * 8);
    ExpectNoMessages();
}

TEST_F(WindowCommands, BrowseAsksForATextFileWithBothFilters) {
    Click(kBrowse);
    EXPECT_EQ(dialog->askedTitle, QStringLiteral("请选择文本文件名"));
    ASSERT_EQ(dialog->askedFilters.size(), 2);
    EXPECT_TRUE(
        dialog->askedFilters[0].startsWith(QStringLiteral("文本文件(*.Txt,*.Wri,*.Doc,*.Wps)")));
    EXPECT_TRUE(dialog->askedFilters[1].startsWith(QStringLiteral("所有文件(*.*)")));
}

TEST_F(WindowCommands, OtherIndicesDoNothing) {
    const std::string file = folder / "notes.txt";
    WriteFile(file, "text");
    dialog->answers = {QStringLiteral("should not be asked")};
    Type(file);
    for (const std::int16_t index : {-32768, -1, 4, 5, 100, 32767}) {
        Click(index);
    }
    ExpectNoMessages();
    EXPECT_EQ(dialog->answers.size(), 1u);
    EXPECT_EQ(ReadFile(file), "text");
    EXPECT_EQ(folder.Names(), (std::set<std::string>{"notes.txt"}));
    EXPECT_EQ(window->TxtFileName->text(), QString::fromStdString(file));
    EXPECT_TRUE(Enabled(kEncrypt));
    EXPECT_TRUE(Enabled(kDecrypt));
}

TEST_F(WindowCommands, BareShortNamesAreBackedUpInTheCurrentFolder) {
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(folder.path());
    WriteFile("abcd", "four\r\n");
    WriteFile("ab", "two\r\n");
    Run(kEncrypt, "abcd");
    Run(kEncrypt, "ab");
    std::filesystem::current_path(previous);

    ExpectNoMessages();
    EXPECT_EQ(ReadFile(folder / ".bak"), "four\r\n");
    EXPECT_EQ(ReadFile(folder / "ab.bak"), "two\r\n");
    EXPECT_EQ(ReadFile(folder / "abcd"), Encoded("four\r\n"));
}

// A file that a command would spoil is refused with a message naming it, before anything is made
// or changed, and the button stays enabled.
TEST_F(WindowCommands, AFileACommandWouldSpoilIsRefusedWithAMessage) {
    const struct {
        std::int16_t command;
        std::string name;
        std::string content;
        QString message;
    } cases[] = {
        {kEncrypt, "picture.doc", std::string("\x89PNG\r\n\x1A\n\0\0\0\x0DIHDR", 16),
         QStringLiteral("加密失败，文件“%1”保持原样。\n文件“%1”不是文本文件，加密后不能还原。")},
        {kDecrypt, "plain.txt", "上\n",
         QStringLiteral("解密失败，文件“%1”保持原样。\n文件“%1”不是加密后的文件，不能解密。")},
    };
    for (const auto& c : cases) {
        const std::string file = folder / c.name;
        WriteFile(file, c.content);
        Run(c.command, file);
        EXPECT_EQ(TakeFailure(), c.message.arg(QString::fromStdString(file)));
        EXPECT_EQ(ReadFile(file), c.content);
        EXPECT_EQ(folder.Names(), (std::set<std::string>{c.name}));
        EXPECT_TRUE(Enabled(c.command));
        std::filesystem::remove(file);
    }
}

// After a failure the message names the file, and the folder holds exactly what it held.
TEST_F(WindowCommands, AFileTheUserMayNotReadIsReportedAndKept) {
    ::chmod(folder.path().c_str(), 0777);
    const std::string file = folder / "locked.txt";
    WriteFile(file, "secret");
    ::chmod(file.c_str(), 0200);

    {
        UnprivilegedUser user;
        for (const std::int16_t command : {kEncrypt, kDecrypt}) {
            Run(command, file);
            // Reported as the file that cannot be opened, even while backing it up.
            const QString failure = TakeFailure();
            EXPECT_TRUE(failure.contains(QStringLiteral("无法打开文件“%1”").arg(file.c_str())))
                << failure.toStdString();
        }
    }
    EXPECT_TRUE(Enabled(kEncrypt));
    EXPECT_TRUE(Enabled(kDecrypt));
    EXPECT_EQ(folder.Names(), (std::set<std::string>{"locked.txt"}));
    ::chmod(file.c_str(), 0600);
    EXPECT_EQ(ReadFile(file), "secret");
}

TEST_F(WindowCommands, AFolderThatRefusesNewFiles) {
    ::chmod(folder.path().c_str(), 0755);
    const std::string file = folder / "notes.txt";
    WriteFile(file, Encoded("plain\r\n"));
    ::chmod(file.c_str(), 0666);
    // The user's own file, on which the rewrite can take its lease.
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(file.c_str(), 65534, 65534), 0);
    }
    ::chmod(folder.path().c_str(), 0555);
    // The user's state folder, which holds a copy of the file while it is rewritten in place.
    const TempFolder home;
    ::chmod(home.path().c_str(), 0777);
    const char* saved = std::getenv("XDG_STATE_HOME");
    const std::string savedState = saved ? saved : "";
    ::setenv("XDG_STATE_HOME", home.path().c_str(), 1);
    {
        UnprivilegedUser user;
        // No backup can be made, so nothing is encrypted.
        Run(kEncrypt, file);
        EXPECT_TRUE(TakeFailure().contains(QStringLiteral("notes.bak")));
        EXPECT_EQ(ReadFile(file), Encoded("plain\r\n"));
        // Decrypt needs no backup: the file is rewritten in place.
        Run(kDecrypt, file);
        ExpectNoMessages();
    }
    saved ? ::setenv("XDG_STATE_HOME", savedState.c_str(), 1) : ::unsetenv("XDG_STATE_HOME");
    // The copy goes once the new text is on disk.
    EXPECT_EQ(TempFolder::NamesIn(home.path() / "text-encryptor"), std::set<std::string>{});
    EXPECT_EQ(folder.Names(), (std::set<std::string>{"notes.txt"}));
    EXPECT_EQ(ReadFile(file), "plain\r\n");
}

TEST_F(WindowCommands, AFullDiskChangesNothing) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "mounting a small file system needs root";
    }
    const std::string disk = folder / "disk";
    ::mkdir(disk.c_str(), 0755);
    ASSERT_EQ(::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=1m"), 0) << std::strerror(errno);
    const std::string file = disk + "/notes.txt";
    const std::string content = std::string(600 * 1024, 'x') + "\n";
    WriteFile(file, content);

    // The backup, a second name of the file, fits; the rewritten file does not.
    Run(kEncrypt, file);
    const QString failure = TakeFailure();
    const std::string former = ReadFile(file);
    const auto names = TempFolder::NamesIn(disk);
    ::umount2(disk.c_str(), MNT_DETACH);

    EXPECT_TRUE(failure.contains(QString::fromStdString(file))) << failure.toStdString();
    EXPECT_EQ(former, content);
    EXPECT_EQ(names, (std::set<std::string>{"notes.txt"}));
    EXPECT_TRUE(Enabled(kEncrypt));
}

}  // namespace
