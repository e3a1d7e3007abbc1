// The encrypt and decrypt commands' file work, without a window, on real files.
#include "commands/FileCommands.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "EachKernel.h"
#include "LargestAllocation.h"
#include "RecordingIndicator.h"
#include "SystemCallHooks.h"
#include "TempFolder.h"
#include "UnprivilegedUser.h"
#include "Utf16File.h"
#include "cipher/dsEncrypt.h"
#include "commands/Refused.h"
#include "files/Cancelled.h"
#include "files/FileSystemObject.h"

using namespace encryptor;
using namespace std::string_literals;

namespace {

constexpr std::int16_t kShift = 128;

std::string Encoded(const std::string& text, std::int16_t shift = kShift) {
    return dsEncrypt().Encode(text, shift);
}

// The text encrypt codes, worked out line by line: each line without its line end (a line
// feed, or a carriage return and a line feed), followed by a carriage return and a line feed.
// After a UTF-16 byte-order mark the same in 16-bit units of the file's byte order, the mark
// kept first and an odd last byte kept last.
std::string Assembled(const std::string& content) {
    const bool little = content.starts_with("\xFF\xFE");
    const bool big = content.starts_with("\xFE\xFF");
    const std::size_t unit = little || big ? 2 : 1;
    const auto unitAt = [&](std::size_t at) {
        if (unit == 1) {
            return static_cast<int>(static_cast<unsigned char>(content[at]));
        }
        const auto first = static_cast<unsigned char>(content[at]);
        const auto second = static_cast<unsigned char>(content[at + 1]);
        return little ? first | second << 8 : first << 8 | second;
    };
    const auto unitOf = [&](char code) {
        return unit == 1 ? std::string(1, code)
               : little  ? std::string{code, '\0'}
                         : std::string{'\0', code};
    };
    std::string text = content.substr(0, unit == 2 ? 2 : 0);
    std::string line;
    const std::size_t whole = unit == 2 ? content.size() - content.size() % 2 : content.size();
    for (std::size_t at = text.size(); at < whole; at += unit) {
        if (unitAt(at) == 0x0A) {
            const std::string cr = unitOf('\r');
            if (line.ends_with(cr)) {
                line.resize(line.size() - cr.size());
            }
            text += line + cr + unitOf('\n');
            line.clear();
        } else {
            line += content.substr(at, unit);
        }
    }
    if (!line.empty()) {
        text += line + unitOf('\r') + unitOf('\n');
    }
    return text + content.substr(whole);
}

struct FileIdentity {
    dev_t device;
    ino_t inode;
    nlink_t links;
};

FileIdentity IdentityOf(const std::string& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
        return {0, 0, 0};
    }
    return {status.st_dev, status.st_ino, status.st_nlink};
}

TEST(BackupName, DropsTheLastFourCharactersOfTheFilesOwnName) {
    const std::pair<std::string, std::string> cases[] = {
        {"notes.txt", "notes.bak"},
        {"/home/user/notes.txt", "/home/user/notes.bak"},
        {"/home/user/page.html", "/home/user/page..bak"},
        {"abcd", ".bak"},
        {"/home/user/abcd", "/home/user/.bak"},
        {"ab", "ab.bak"},
        {"/home/user/ab", "/home/user/ab.bak"},
        {"/home/user.d/x", "/home/user.d/x.bak"},
        {"文本文件.txt", "文本文件.bak"},
        {"/tmp/笔记", "/tmp/笔记.bak"},
        {"/tmp/ab你", "/tmp/ab你.bak"},
        {"/tmp/x你好世界", "/tmp/x.bak"},
        // Bytes that are no UTF-8 count one character each and are kept as they are.
        {"/tmp/caf\xe9.txt", "/tmp/caf\xe9.bak"},
        {"/tmp/\xe9\xe9\xe9", "/tmp/\xe9\xe9\xe9.bak"},
        {"/tmp/x\xff\xfe\xfd\xfc", "/tmp/x.bak"},
        {"/tmp/x\xe4\xbd", "/tmp/x\xe4\xbd.bak"},
    };
    for (const auto& [name, backup] : cases) {
        EXPECT_EQ(BackupName(name), backup) << name;
    }
}

class FileCommandsUnit : public ::testing::Test {
  protected:
    TempFolder folder;
    FileSystemObject fso;
    dsEncrypt coder;
    FileCommands commands{fso, coder};
};

TEST_F(FileCommandsUnit, EncryptBacksUpAndCodesTheLinesAndDecryptCodesThemBack) {
    const std::string file = folder / "notes.txt";
    WriteFile(file, "one\ntwo\r\nthree");
    commands.Encrypt(file, kShift);
    EXPECT_EQ(ReadFile(folder / "notes.bak"), "one\ntwo\r\nthree");
    EXPECT_EQ(ReadFile(file), Encoded("one\r\ntwo\r\nthree\r\n"));
    commands.Decrypt(file, kShift);
    EXPECT_EQ(ReadFile(file), "one\r\ntwo\r\nthree\r\n");
    EXPECT_EQ(ReadFile(folder / "notes.bak"), "one\ntwo\r\nthree");
}

TEST_F(FileCommandsUnit, AFailedStepIsRaisedByNameAndLeavesNoBackup) {
    const std::string file = folder / "gone.txt";
    try {
        commands.Encrypt(file, kShift);
        ADD_FAILURE() << "no FileError";
    } catch (const FileError& error) {
        EXPECT_EQ(error.operation(), FileError::Operation::Open);
        EXPECT_EQ(error.path(), file);
        EXPECT_EQ(error.error(), ENOENT);
    }
    EXPECT_FALSE(std::filesystem::exists(folder / "gone.bak"));
}

TEST_F(FileCommandsUnit, AnErrorFromTheCoderIsRaisedAndChangesNothing) {
    // Fails as coding starts.
    class FailingIndicator : public RecordingIndicator {
      public:
        void Max(float) override { throw std::runtime_error("indicator failed"); }
    };
    const std::string file = folder / "notes.txt";
    WriteFile(file, "plain\r\n");
    const FailingIndicator failing;
    for (const bool encrypt : {true, false}) {
        EXPECT_THROW(encrypt ? commands.Encrypt(file, kShift) : commands.Decrypt(file, kShift),
                     std::runtime_error);
    }
    EXPECT_EQ(ReadFile(file), "plain\r\n");
    EXPECT_EQ(folder.Names(), (std::set<std::string>{"notes.txt"}));
}

// Every piece size from one byte up, so that every line end meets a piece boundary somewhere:
// a carriage return ending one piece and its line feed starting the next, lines longer than a
// piece, files of line ends only; with every coding kernel.
TEST_F(FileCommandsUnit, PiecesOfAnySizeGiveTheSameBytes) {
    // Long enough for the vector loops: lines of every length up to 70 with every kind of line
    // end, runs of empty lines, and the codes that wrap.
    // A byte file holds no NUL (encrypt refuses such a file), a UTF-16 file does.
    std::string mixed;
    std::string mixedUnits;
    for (int length = 0; length < 70; ++length) {
        const std::string line = std::string(length, static_cast<char>('a' + length % 26)) +
                                 (length % 3 == 0   ? "\n"
                                  : length % 3 == 1 ? "\r\n"
                                                    : "\r\r\n\n\n\n");
        mixed += line + "\xFF\x0E\r";
        mixedUnits += line + std::string("\xFF\0\r", 3);
    }
    const std::string cases[] = {
        "",
        "\n",
        "\r",
        "\r\n",
        "\n\n\n\n\n\n\n\n\n",
        "\r\n\r\n\r\n\n\r\n\n\n",
        "\r\r\r\n\r",
        "abcdefg\r\nxyz",
        "abcdefg\rxyz\r",
        "a line longer than any of the small pieces, with no line end at all",
        "short\na line longer than any of the small pieces\r\n\nend\r",
        "no mark \xFF\xFE\r\n\xFE\xFF\r",
        std::string(300, '\n'),
        mixed,
        // UTF-16 with its mark, in both byte orders: units cut in two by the pieces, a CR unit
        // ending a piece, CR and LF bytes that are halves of other units, an odd last byte.
        std::string("\xFF\xFE"
                    "a\0\r\0\n\0\n\0\r\0",
                    12),
        std::string("\xFE\xFF\0a\0\r\0\n\0\n\0\r", 12),
        std::string("\xFF\xFE\n\r\r\n\0\n\n", 9),
        std::string("\xFE\xFF\n\0\0\n\n\0\r", 9),
        "\xFF\xFE" + std::string(200, '\n'),
        "\xFF\xFE" + mixedUnits,
        "\xFE\xFF" + mixedUnits,
    };
    const std::string file = folder / "pieces.txt";
    ForEachKernel([&](const encryptor::shift::Kernels&) {
        for (const std::size_t pieceSize : {1, 2, 3, 7, 8, 4096}) {
            const FileCommands small(fso, coder, nullptr, pieceSize);
            for (const std::string& content : cases) {
                WriteFile(file, content);
                small.Encrypt(file, kShift);
                ASSERT_EQ(ReadFile(file), Encoded(Assembled(content)))
                    << "piece " << pieceSize << ", content " << testing::PrintToString(content);
                small.Decrypt(file, kShift);
                EXPECT_EQ(ReadFile(file), Assembled(content)) << "piece " << pieceSize;
                std::filesystem::remove(folder / "pieces.bak");
            }
        }
    });
    EXPECT_EQ(folder.Names(), (std::set<std::string>{"pieces.txt"}));
}

// Decrypt takes what encrypt wrote, with any shift: 255 becomes 0 and back, and the highest
// shift moves the line ends' codes past the wrap. A plain text with a line end is never taken.
TEST_F(FileCommandsUnit, DecryptTakesWhatEncryptWroteWithAnyShiftAndNoPlainText) {
    // Every byte a text may hold: none of the control codes but those of line ends, tabs,
    // pages, ISO-2022's shifts and escape, and DOS's end of file.
    const std::string controls("\t\n\v\f\r\x0E\x0F\x1A\x1B", 9);
    std::string everyByte;
    for (int code = 1; code < 256; ++code) {
        if (code >= 0x20 || controls.find(static_cast<char>(code)) != std::string::npos) {
            everyByte += static_cast<char>(code);
        }
    }
    const std::string file = folder / "notes.txt";
    for (const std::int16_t shift : {1, 2, 127, 128, 244, 245, 246, 254, 0, 300}) {
        // Those bytes, and UTF-16 with an odd last byte, which takes its line ends in units.
        for (const auto& [content, back] :
             {std::pair{everyByte, Assembled(everyByte)},
              std::pair{"\xFF\xFEz\0\n\0\xFF"s, "\xFF\xFEz\0\r\0\n\0\xFF"s}}) {
            WriteFile(file, content);
            commands.Encrypt(file, shift);
            commands.Decrypt(file, shift);
            EXPECT_EQ(ReadFile(file), back) << "shift " << shift;
            std::filesystem::remove(folder / "notes.bak");
        }
        for (const std::string& plain : {"上\n"s, "plain\r\n"s}) {
            WriteFile(file, plain);
            EXPECT_THROW(commands.Decrypt(file, shift), Refused) << "shift " << shift;
            EXPECT_EQ(ReadFile(file), plain);
        }
    }
}

// Encrypt refuses a file that is no text, decrypt one that encrypt did not write: the file is
// the same file with the same bytes, and nothing else is made.
TEST_F(FileCommandsUnit, AFileACommandWouldSpoilIsRefusedAndNothingIsMadeOrChanged) {
    const struct {
        const char* what;
        bool encrypt;
        std::string content;
        Refused::Reason reason;
    } cases[] = {
        {"a picture", true, "\x89PNG\r\n\x1A\n\0\0\0\x0DIHDR\0\0\x01\0"s, Refused::Reason::NotText},
        {"UTF-16 without its mark", true, "t\0e\0x\0t\0\n\0"s, Refused::Reason::NotText},
        {"UTF-32 with its mark", true, "\xFF\xFE\0\0t\0\0\0\n\0\0\0"s, Refused::Reason::NotText},
        {"a plain text", false, "上\n", Refused::Reason::NotEncrypted},
        {"encrypted, then a line added", false, Encoded("one\r\n") + "two\n",
         Refused::Reason::NotEncrypted},
        {"encrypted, then cut short", false, Encoded("one\r\ntwo\r\n").substr(0, 8),
         Refused::Reason::NotEncrypted},
    };
    const std::string file = folder / "notes.txt";
    for (const std::size_t pieceSize : {std::size_t{1}, std::size_t{3}, FileCommands::kPieceSize}) {
        const FileCommands small(fso, coder, nullptr, pieceSize);
        for (const auto& c : cases) {
            WriteFile(file, c.content);
            const ino_t inode = IdentityOf(file).inode;
            try {
                if (c.encrypt) {
                    small.Encrypt(file, kShift);
                } else {
                    small.Decrypt(file, kShift);
                }
                ADD_FAILURE() << c.what << ": not refused";
            } catch (const Refused& refused) {
                EXPECT_EQ(refused.reason(), c.reason) << c.what;
                EXPECT_EQ(refused.path(), file);
            }
            EXPECT_EQ(ReadFile(file), c.content) << c.what << ", pieces of " << pieceSize;
            EXPECT_EQ(IdentityOf(file).inode, inode) << c.what;
            EXPECT_EQ(folder.Names(), (std::set<std::string>{"notes.txt"})) << c.what;
        }
    }
}

TEST_F(FileCommandsUnit, ASmallFileAsksForNoMoreRoomThanItNeeds) {
    const std::string file = folder / "small.txt";
    std::string content;
    while (content.size() < 1024) {
        content += "a short line\n";
    }
    WriteFile(file, content);
    for (const bool encrypt : {true, false}) {
        const LargestAllocation largest;
        encrypt ? commands.Encrypt(file, kShift) : commands.Decrypt(file, kShift);
        EXPECT_LT(largest.bytes(), std::size_t{16} << 10) << (encrypt ? "encrypt" : "decrypt");
    }
    EXPECT_EQ(ReadFile(file), Assembled(content));
}

// UTF-16 files with their mark keep their text, their line ends made in their units, whatever the
// pieces they are read in cut: a unit, a line end, the mark.
TEST_F(FileCommandsUnit, UnicodeTextFilesKeepTheirTextWithLineEndsInTheirUnits) {
    constexpr std::size_t kPiece = 64;
    const FileCommands commands(fso, coder, nullptr, kPiece);
    // The mark takes the first unit, so unit i of the text starts at byte 2 + 2i.
    constexpr std::size_t kUnitsToPieceEnd = (kPiece - 2) / 2;
    const std::u16string longLine(kUnitsToPieceEnd + 1000, u'长');
    const std::u16string upToPieceEnd(kUnitsToPieceEnd - 1, u'y');
    struct Case {
        const char* what;
        std::u16string text;
        std::u16string back;
        std::string odd;  // a last byte that makes no whole unit
    };
    const Case cases[] = {
        {"CR LF", u"你好\r\nworld\r\n", u"你好\r\nworld\r\n", ""},
        {"LF only", u"你好\nworld\n", u"你好\r\nworld\r\n", ""},
        {"a lone CR", u"a\rb\r\nc\r", u"a\rb\r\nc\r\r\n", ""},
        {"no line end at the end", u"你好\r\nworld", u"你好\r\nworld\r\n", ""},
        {"bytes 0A and 0D inside units", u"上\u0D0A\u0A0D\u0A00\n", u"上\u0D0A\u0A0D\u0A00\r\n",
         ""},
        {"only the mark", u"", u"", ""},
        {"odd length", u"ab\n", u"ab\r\n", "\x7A"},
        {"odd length, no line end", u"ab", u"ab\r\n", "\x7A"},
        {"a line longer than a piece", longLine + u"\nend", longLine + u"\r\nend\r\n", ""},
        {"CR and LF split over two pieces", upToPieceEnd + u"\r\nnext",
         upToPieceEnd + u"\r\nnext\r\n", ""},
        {"LF first in a piece", upToPieceEnd + u"z\nnext", upToPieceEnd + u"z\r\nnext\r\n", ""},
    };
    const std::string file = folder / "unicode.txt";
    for (const bool littleEndian : {true, false}) {
        for (const Case& c : cases) {
            const std::string what = std::string(c.what) + (littleEndian ? ", LE" : ", BE");
            const std::string back = Utf16File(c.back, littleEndian) + c.odd;
            WriteFile(file, Utf16File(c.text, littleEndian) + c.odd);
            commands.Encrypt(file, kShift);
            EXPECT_TRUE(ReadFile(file) == Encoded(back)) << what;
            commands.Decrypt(file, kShift);
            EXPECT_TRUE(ReadFile(file) == back) << what;
            ::unlink((folder / "unicode.bak").c_str());
        }
    }
}

// What a window hears of a command: the coder's own calls to its indicator, and the steps in which
// nothing is coded, in one order.
class CommandHeard : public CommandSteps, public ProgressIndicator {
  public:
    void Began(Step step) override {
        heard.push_back(step == Step::CopyingBackup ? "copying the backup" : "saving");
    }
    void Max(float max) override { heard.push_back("max " + std::to_string(std::lround(max))); }
    void Value(float value) override { values.push_back(value); }
    void Visible(bool visible) override { heard.push_back(visible ? "shown" : "hidden"); }

    std::vector<std::string> heard;
    std::vector<float> values;

  private:
    ScopedProgressIndicator installed_{*this};
};

// The coder runs the indicator once over the whole file, piece by piece, its value rising to the
// file's size; the steps in which nothing is coded come before it and after it.
TEST_F(FileCommandsUnit, TheCoderRunsTheIndicatorOnceOverTheWholeFileBetweenTheOtherSteps) {
    const std::string file = folder / "notes.txt";
    // 160 bytes, ten pieces of 16: lines that grow by half, then a last line without a line end.
    std::string content;
    for (int line = 0; line < 50; ++line) {
        content += "ab\n";
    }
    content += std::string(10, 'x');
    ASSERT_EQ(content.size(), 160u);
    std::string encrypted;
    for (int line = 0; line < 40; ++line) {
        encrypted += Encoded("ab\r\n");
    }
    const struct {
        const char* what;
        bool encrypt;
        bool secondName;  // the backup is then a copy
        std::vector<std::string> heard;
    } cases[] = {
        {"encrypt, linked backup", true, false, {"max 160", "shown", "hidden", "saving"}},
        {"encrypt, copied backup",
         true,
         true,
         {"copying the backup", "max 160", "shown", "hidden", "saving"}},
        {"decrypt", false, false, {"max 160", "shown", "hidden", "saving"}},
    };
    for (const auto& c : cases) {
        std::filesystem::remove_all(folder.path());
        std::filesystem::create_directory(folder.path());
        WriteFile(file, c.encrypt ? content : encrypted);
        if (c.secondName) {
            ASSERT_EQ(::link(file.c_str(), (folder / "other").c_str()), 0);
        }
        CommandHeard command;
        const FileCommands commands(fso, coder, &command, 16);
        c.encrypt ? commands.Encrypt(file, kShift) : commands.Decrypt(file, kShift);
        EXPECT_EQ(command.heard, c.heard) << c.what;
        EXPECT_TRUE(std::is_sorted(command.values.begin(), command.values.end())) << c.what;
        EXPECT_GE(command.values.size(), 10u) << c.what;
        ASSERT_FALSE(command.values.empty());
        EXPECT_EQ(command.values.back(), 160.0f) << c.what;
    }
}

// The first encrypt's backup: the former file itself under the backup name, where the file is
// replaced by a new one; a copy where that would not keep the former bytes or would be shared.
TEST_F(FileCommandsUnit, TheBackupIsTheFormerFileItselfWhereNothingElseNamesIt) {
    const std::string file = folder / "notes.txt";
    WriteFile(file, "former\n");
    const FileIdentity former = IdentityOf(file);
    commands.Encrypt(file, kShift);

    const FileIdentity backup = IdentityOf(folder / "notes.bak");
    EXPECT_EQ(backup.inode, former.inode);
    EXPECT_EQ(backup.links, 1u);
    EXPECT_NE(IdentityOf(file).inode, former.inode);
    EXPECT_EQ(ReadFile(folder / "notes.bak"), "former\n");
    EXPECT_EQ(ReadFile(file), Encoded("former\r\n"));
}

TEST_F(FileCommandsUnit, AFileWithASecondNameIsBackedUpByACopy) {
    const std::string file = folder / "notes.txt";
    WriteFile(file, "former\n");
    ASSERT_EQ(::link(file.c_str(), (folder / "other name").c_str()), 0);
    const FileIdentity former = IdentityOf(file);
    commands.Encrypt(file, kShift);

    EXPECT_NE(IdentityOf(folder / "notes.bak").inode, former.inode);
    EXPECT_EQ(ReadFile(folder / "notes.bak"), "former\n");
    // The other name still names the former file, which the command left alone.
    EXPECT_EQ(IdentityOf(folder / "other name").inode, former.inode);
    EXPECT_EQ(ReadFile(folder / "other name"), "former\n");
    EXPECT_EQ(ReadFile(file), Encoded("former\r\n"));
}

TEST_F(FileCommandsUnit, AFileOnAnotherFileSystemThanItsBackupIsCopied) {
    // The name is a link here, the file in shared memory: the backup goes next to the link.
    std::error_code error;
    const std::filesystem::path shared = "/dev/shm";
    if (!std::filesystem::is_directory(shared, error) || ::access(shared.c_str(), W_OK) != 0 ||
        IdentityOf(shared).device == IdentityOf(folder.path()).device) {
        GTEST_SKIP() << "no writable folder on another file system";
    }
    const std::string target = (shared / ("te-test-" + std::to_string(::getpid()))).string();
    WriteFile(target, "former\n");
    const std::string link = folder / "notes.txt";
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
    commands.Encrypt(link, kShift);
    const std::string encrypted = ReadFile(target);
    std::filesystem::remove(target);

    EXPECT_EQ(encrypted, Encoded("former\r\n"));
    EXPECT_EQ(ReadFile(folder / "notes.bak"), "former\n");
    EXPECT_EQ(IdentityOf(folder / "notes.bak").device, IdentityOf(folder.path()).device);
}

TEST_F(FileCommandsUnit, AFileWrittenOverItselfIsBackedUpByACopy) {
    // The name is a link in a folder open to all, to a file everyone may write in a folder that
    // refuses new files: a link to it could be made next to the name, but the text is written
    // over the file itself, and a linked backup would then hold the new text.
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root, to act as another user";
    }
    ::mkdir((folder / "closed").c_str(), 0755);
    ::mkdir((folder / "open").c_str(), 0755);
    ::chmod((folder / "open").c_str(), 0777);
    ::chmod(folder.path().c_str(), 0755);
    const std::string file = folder / "closed/notes.txt";
    WriteFile(file, "former\n");
    ::chmod(file.c_str(), 0666);
    const std::string link = folder / "open/notes.txt";
    ASSERT_EQ(::symlink(file.c_str(), link.c_str()), 0);
    const FileIdentity former = IdentityOf(file);
    {
        UnprivilegedUser user;
        commands.Encrypt(link, kShift);
    }
    EXPECT_EQ(IdentityOf(file).inode, former.inode);
    EXPECT_EQ(ReadFile(file), Encoded("former\r\n"));
    EXPECT_NE(IdentityOf(folder / "open/notes.bak").inode, former.inode);
    EXPECT_EQ(ReadFile(folder / "open/notes.bak"), "former\n");
}

// Names of a file that the backup name may turn out to be: encrypting would leave the plain
// text nowhere, so nothing is done at all.
TEST_F(FileCommandsUnit, ABackupNameThatNamesTheFileItselfIsRefusedAndChangesNothing) {
    const std::pair<const char*, std::function<void(const std::string&)>> cases[] = {
        {"a.bak", [](const std::string&) {}},
        {"notes.txt",
         [&](const std::string& file) {
             ASSERT_EQ(::link(file.c_str(), (folder / "notes.bak").c_str()), 0);
         }},
        {"notes.txt",
         [&](const std::string& file) {
             ASSERT_EQ(::symlink(file.c_str(), (folder / "notes.bak").c_str()), 0);
         }},
    };
    for (const auto& [name, secondName] : cases) {
        const std::string file = folder / name;
        WriteFile(file, "plain\n");
        secondName(file);
        const std::set<std::string> before = folder.Names();
        try {
            commands.Encrypt(file, kShift);
            ADD_FAILURE() << name << " was encrypted";
        } catch (const FileError& error) {
            EXPECT_EQ(error.operation(), FileError::Operation::BackupIsFile) << name;
        }
        EXPECT_EQ(ReadFile(file), "plain\n");
        EXPECT_EQ(folder.Names(), before);
        std::filesystem::remove(file);
        std::filesystem::remove(folder / "notes.bak");
    }
}

// A link from a folder anyone may enter to a file in one only its owner may: a backup beside the
// link would hand the plain text to everyone.
TEST_F(FileCommandsUnit, ABackupThatWouldLetInWhomTheFileKeptOutIsRefused) {
    ::mkdir((folder / "priv").c_str(), 0700);
    ::mkdir((folder / "pub").c_str(), 0755);
    ::chmod(folder.path().c_str(), 0755);
    WriteFile(folder / "priv/s.txt", "secret\n");
    ASSERT_EQ(::symlink("../priv/s.txt", (folder / "pub/s.txt").c_str()), 0);
    try {
        commands.Encrypt(folder / "pub/s.txt", kShift);
        ADD_FAILURE() << "encrypted";
    } catch (const FileError& error) {
        EXPECT_EQ(error.operation(), FileError::Operation::Exposed);
        EXPECT_EQ(error.path(), folder / "pub/s.bak");
    }
    EXPECT_EQ(ReadFile(folder / "priv/s.txt"), "secret\n");
    EXPECT_EQ(TempFolder::NamesIn(folder / "pub"), std::set<std::string>{"s.txt"});
}

// Runs `change` once, just before the `at`-th call the file layer makes through its table.
class ChangeBeforeCall : public hooks::Interposer {
  public:
    ChangeBeforeCall(std::size_t at, std::function<void()> change)
        : at_(at), change_(std::move(change)) {}
    bool Fails(const char*, int) override {
        if (++calls_ == at_) {
            change_();
        }
        return false;
    }
    std::size_t calls() const { return calls_; }

  private:
    std::size_t at_;
    std::function<void()> change_;
    std::size_t calls_ = 0;
};

// Another program changes names while a command runs, before each of the command's calls in
// turn. The file read, backed up and replaced is always one and the same file, and the backup
// holds exactly the text that was encrypted.
TEST_F(FileCommandsUnit, TheFileReadBackedUpAndReplacedIsOneFileWhateverBecomesOfItsName) {
    struct Race {
        const char* what;
        // The names involved, each with its bytes before the command.
        std::map<std::string, std::string> before;
        std::string name;  // the name the command is given
        std::function<void(const TempFolder&)> change;
    };
    const Race races[] = {
        {"the link is pointed at another file",
         {{"B.txt", "bee\n"}, {"C.txt", "sea\n"}},
         "L.txt",
         [](const TempFolder& folder) {
             ASSERT_EQ(::unlink((folder / "L.txt").c_str()), 0);
             ASSERT_EQ(::symlink("C.txt", (folder / "L.txt").c_str()), 0);
         }},
        {"an editor saves the file by rename",
         {{"notes.txt", "first\n"}},
         "notes.txt",
         [](const TempFolder& folder) {
             WriteFile(folder / "saved", "second\n");
             ASSERT_EQ(::rename((folder / "saved").c_str(), (folder / "notes.txt").c_str()), 0);
         }},
    };
    for (const Race& race : races) {
        for (std::size_t at = 1;; ++at) {
            SCOPED_TRACE(std::string(race.what) + " before call " + std::to_string(at));
            TempFolder scratch;
            for (const auto& [name, bytes] : race.before) {
                WriteFile(scratch / name, bytes);
            }
            if (race.name == "L.txt") {
                ASSERT_EQ(::symlink("B.txt", (scratch / "L.txt").c_str()), 0);
            }
            const std::string backup = scratch / BackupName(race.name);
            ChangeBeforeCall change(at, [&] { race.change(scratch); });
            bool succeeded = false;
            {
                const hooks::Interposed interposed(change);
                try {
                    commands.Encrypt(scratch / race.name, kShift);
                    succeeded = true;
                } catch (const FileError& error) {
                    EXPECT_EQ(error.operation(), FileError::Operation::Changed);
                }
            }
            // Which file, if any, now holds an encrypted text, and of which version.
            std::vector<std::string> versions{"second\n"};
            for (const auto& [name, bytes] : race.before) {
                versions.push_back(bytes);
            }
            std::string encryptedFrom;
            for (const auto& [name, bytes] : race.before) {
                const std::string now = ReadFile(scratch / name);
                if (std::find(versions.begin(), versions.end(), now) != versions.end()) {
                    continue;
                }
                EXPECT_TRUE(encryptedFrom.empty()) << "two files were rewritten";
                for (const std::string& version : versions) {
                    if (now == Encoded(Assembled(version))) {
                        encryptedFrom = version;
                    }
                }
                EXPECT_FALSE(encryptedFrom.empty()) << name << " holds a mix";
            }
            if (succeeded && encryptedFrom.empty()) {
                // The editor saved after the command had ended.
                EXPECT_EQ(ReadFile(scratch / race.name), "second\n");
                EXPECT_EQ(ReadFile(backup), "first\n");
            } else if (succeeded) {
                EXPECT_EQ(ReadFile(backup), encryptedFrom);
            } else {
                EXPECT_TRUE(encryptedFrom.empty());
                EXPECT_FALSE(std::filesystem::exists(backup));
            }
            if (at > change.calls()) {
                break;
            }
        }
    }
}

// A folder this user may add names to but not read: its entries are put on disk through the
// file system as a whole, and the commands of the user hold a lock of the user's own.
TEST_F(FileCommandsUnit, AFolderThatMayNotBeReadIsSyncedAndLockedAnotherWay) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root, to act as another user";
    }
    ::chmod(folder.path().c_str(), 0755);
    const std::string work = folder / "work";
    const std::string state = folder / "state";
    ::mkdir(work.c_str(), 0733);
    ::chmod(work.c_str(), 0733);
    ::mkdir(state.c_str(), 0700);
    ASSERT_EQ(::chown(state.c_str(), 65534, 65534), 0);
    const std::string file = work + "/notes.txt";
    WriteFile(file, "former\n");
    ASSERT_EQ(::chown(file.c_str(), 65534, 65534), 0);
    const char* saved = std::getenv("XDG_STATE_HOME");
    const std::string savedState = saved ? saved : "";
    ::setenv("XDG_STATE_HOME", state.c_str(), 1);

    struct Syncs : hooks::Interposer {
        std::size_t wholeFileSystem = 0;
        bool Fails(const char* call, int) override {
            wholeFileSystem += std::string(call) == "syncfs";
            return false;
        }
    } syncs;
    {
        const hooks::Interposed interposed(syncs);
        UnprivilegedUser user;
        commands.Encrypt(file, kShift);
    }
    saved ? ::setenv("XDG_STATE_HOME", savedState.c_str(), 1) : ::unsetenv("XDG_STATE_HOME");
    EXPECT_EQ(ReadFile(file), Encoded("former\r\n"));
    EXPECT_EQ(ReadFile(work + "/notes.bak"), "former\n");
    // The backup's name, and the new file's.
    EXPECT_GE(syncs.wholeFileSystem, 2u);
    const std::set<std::string> locks = TempFolder::NamesIn(state + "/text-encryptor");
    EXPECT_EQ(locks.size(), 1u);
}

// Hidden files that a killed command of this user left: the next command in the folder removes
// them, and nothing else.
// A killed command's hidden files have names of a fixed form, so that the next command looks them
// up rather than reading the folder: those of this user go, but for a displaced file under the
// swap name that has no other name, which may be another program's save.
TEST_F(FileCommandsUnit, TheNextCommandInAFolderRemovesWhatAKilledCommandLeft) {
    const std::string file = folder / "notes.txt";
    WriteFile(file, Encoded("former\r\n"));
    const std::string own = ".text-encryptor-" + std::to_string(::geteuid());
    const struct {
        std::string name;
        bool removed;
    } leftovers[] = {
        {own + "-new.tmp", true},
        {own + "-copy.tmp", true},
        {own + "-probe.tmp", true},
        {own + "-probe-2.tmp", true},
        {own + "-swap", false},  // another program's save, maybe: it has no other name
        {own + "-new-0123456789abcdef.tmp", false},  // a random name is not looked up
        {".text-encryptor-notes.tmp", false},
        {"text-encryptor-" + std::to_string(::geteuid()) + "-new.tmp", false},
    };
    std::set<std::string> kept = {"notes.txt"};
    for (const auto& leftover : leftovers) {
        WriteFile(folder / leftover.name, "left");
        if (!leftover.removed) {
            kept.insert(leftover.name);
        }
    }
    commands.Decrypt(file, kShift);
    EXPECT_EQ(folder.Names(), kept);

    // A displaced file that is a second name of another is removed; another user's is not.
    ASSERT_EQ(::unlink((folder / (own + "-swap")).c_str()), 0);
    ASSERT_EQ(::link(file.c_str(), (folder / (own + "-swap")).c_str()), 0);
    kept.erase(own + "-swap");
    if (::geteuid() == 0) {
        const std::string others = folder / (own + "-new.tmp");
        WriteFile(others, "another user's");
        ASSERT_EQ(::chown(others.c_str(), 65534, 65534), 0);
        kept.insert(own + "-new.tmp");
    }
    commands.Encrypt(file, kShift);
    kept.insert("notes.bak");
    EXPECT_EQ(folder.Names(), kept);
}

// Another program saves the file just as the new file takes its place, and the exchange back that
// would give the save its name again fails: the message says where the save is, and the backup
// stays, since the file now holds the encrypted text.
TEST_F(FileCommandsUnit, ASaveThatCannotBeGivenItsNameBackIsNamedInTheMessage) {
    const std::string file = folder / "notes.txt";
    WriteFile(file, "first\n");
    struct SaveThenFail : hooks::Interposer {
        const TempFolder& folder;
        int exchanges = 0;
        explicit SaveThenFail(const TempFolder& in) : folder(in) {}
        bool Fails(const char* call, int) override {
            if (std::string(call) != "renameat2") {
                return false;
            }
            if (++exchanges == 1) {
                WriteFile(folder / "saved", "second\n");
                // Checked by the test's end: the file then holds the other program's save.
                if (::rename((folder / "saved").c_str(), (folder / "notes.txt").c_str()) != 0) {
                    ADD_FAILURE() << "the other program's save failed";
                }
                return false;
            }
            errno = EIO;
            return exchanges == 2;
        }
    } save(folder);
    try {
        const hooks::Interposed interposed(save);
        commands.Encrypt(file, kShift);
        ADD_FAILURE() << "encrypt succeeded";
    } catch (const FileError& error) {
        EXPECT_EQ(error.operation(), FileError::Operation::SetAside);
        EXPECT_EQ(error.kept(), FileError::Kept::New);
        EXPECT_EQ(error.path(), file + ".other-save");
    }
    EXPECT_EQ(ReadFile(file), Encoded("first\r\n"));
    EXPECT_EQ(ReadFile(file + ".other-save"), "second\n");
    EXPECT_EQ(ReadFile(folder / "notes.bak"), "first\n");
    EXPECT_EQ(folder.Names(),
              (std::set<std::string>{"notes.txt", "notes.txt.other-save", "notes.bak"}));
}

TEST_F(FileCommandsUnit, EachCommandTellsWhatBecameOfTheBackup) {
    const std::string text = folder / "report.txt";
    const std::string table = folder / "report.csv";
    const std::string alone = folder / "alone.txt";
    for (const std::string& file : {text, table}) {
        WriteFile(file, "former\n");
    }
    // Decrypt takes what encrypt wrote.
    WriteFile(alone, Encoded("former\r\n"));
    using Kind = BackupOutcome::Kind;
    EXPECT_EQ(commands.Encrypt(text, kShift).kind, Kind::Made);
    // The other file's backup holds the text file, and stays so.
    const BackupOutcome kept = commands.Encrypt(table, kShift);
    EXPECT_EQ(kept.kind, Kind::Kept);
    EXPECT_EQ(kept.name, folder / "report.bak");
    EXPECT_EQ(commands.Decrypt(table, kShift).kind, Kind::Kept);
    const BackupOutcome none = commands.Decrypt(alone, kShift);
    EXPECT_EQ(none.kind, Kind::None);
    EXPECT_EQ(none.name, folder / "alone.bak");
    EXPECT_FALSE(std::filesystem::exists(none.name));
}

// Requests a stop once the coder has coded `after` bytes, or, with kCodingDone, once it has coded
// the whole text, or, with kCopying, as the backup is being copied, or, with kSaving, as the new
// text is being saved.
class StopAt : public CommandSteps, public ProgressIndicator {
  public:
    static constexpr float kCopying = -1;
    static constexpr float kSaving = -2;
    static constexpr float kCodingDone = -3;
    explicit StopAt(float after) : after_(after) {}
    void Began(Step step) override {
        if (after_ == (step == Step::CopyingBackup ? kCopying : kSaving)) {
            source.request_stop();
        }
    }
    void Max(float max) override { max_ = max; }
    void Value(float value) override {
        if ((after_ >= 0 && value >= after_) || (after_ == kCodingDone && value >= max_)) {
            source.request_stop();
        }
    }
    void Visible(bool) override {}
    std::stop_source source;

  private:
    float after_;
    float max_ = 0;
    ScopedProgressIndicator installed_{*this};
};

// A stop at any point before the new text is in place leaves the file and the folder as they
// were, whichever way the backup is made; a stop once the file is in place comes too late.
TEST_F(FileCommandsUnit, AStopLeavesTheFileAsItWasUntilTheNewTextIsInPlace) {
    const std::string file = folder / "notes.txt";
    const std::string content(100, 'x');
    struct Case {
        const char* name;
        bool encrypt;
        bool secondName;  // the backup is then a copy
        float stopAfter;
    };
    const Case cases[] = {
        {"encrypt, linked backup, first piece", true, false, 0},
        {"encrypt, linked backup, later piece", true, false, 40},
        {"encrypt, copied backup, while copying", true, true, StopAt::kCopying},
        {"encrypt, copied backup, while coding", true, true, 40},
        {"decrypt, first piece", false, false, 0},
        {"decrypt, last piece", false, false, 90},
    };
    for (const Case& c : cases) {
        std::filesystem::remove_all(folder.path());
        std::filesystem::create_directory(folder.path());
        WriteFile(file, content);
        if (c.secondName) {
            ASSERT_EQ(::link(file.c_str(), (folder / "other").c_str()), 0);
        }
        const FileIdentity before = IdentityOf(file);
        const auto names = folder.Names();
        StopAt progress(c.stopAfter);
        const FileCommands pieces(fso, coder, &progress, 16);
        EXPECT_THROW(c.encrypt ? pieces.Encrypt(file, kShift, progress.source.get_token())
                               : pieces.Decrypt(file, kShift, progress.source.get_token()),
                     Cancelled)
            << c.name;
        EXPECT_EQ(ReadFile(file), content) << c.name;
        EXPECT_EQ(IdentityOf(file).inode, before.inode) << c.name;
        EXPECT_EQ(folder.Names(), names) << c.name;
    }
    // Asked once the whole text is coded, or as it is being saved: too late, the file is being
    // put in place. A text of whole pieces too, whose end shows only past its last piece.
    std::filesystem::remove(folder / "other");
    for (const std::size_t size : {std::size_t{100}, std::size_t{96}}) {
        const std::string text(size, 'x');
        for (const float when : {StopAt::kCodingDone, StopAt::kSaving}) {
            WriteFile(file, text);
            for (const bool encrypt : {true, false}) {
                StopAt late(when);
                const FileCommands pieces(fso, coder, &late, 16);
                EXPECT_NO_THROW(encrypt ? pieces.Encrypt(file, kShift, late.source.get_token())
                                        : pieces.Decrypt(file, kShift, late.source.get_token()))
                    << size << " bytes, " << (encrypt ? "encrypt" : "decrypt");
                EXPECT_TRUE(late.source.stop_requested());
            }
            EXPECT_EQ(ReadFile(file), text + "\r\n");
        }
    }
}

}  // namespace
