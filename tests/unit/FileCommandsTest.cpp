// The encrypt and decrypt commands' file work, without a window, on real files.
#include "commands/FileCommands.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "RecordingIndicator.h"
#include "TempFolder.h"
#include "UnprivilegedUser.h"
#include "cipher/dsEncrypt.h"
#include "platform/Cancelled.h"
#include "platform/FileSystemObject.h"

using namespace encryptor;

namespace {

constexpr std::int16_t kShift = 128;

std::string Encoded(const std::string& text) {
    std::int16_t depth = kShift;
    return dsEncrypt().Encode(text, depth);
}

// The text encrypt codes, worked out line by line: each line without its line end (a line
// feed, or a carriage return and a line feed), followed by a carriage return and a line feed.
std::string Assembled(const std::string& content) {
    std::string text;
    for (std::size_t start = 0; start < content.size();) {
        std::size_t end = content.find('\n', start);
        const std::size_t next = end == std::string::npos ? content.size() : end + 1;
        end = end == std::string::npos ? content.size() : end;
        if (end > start && content[end - 1] == '\r' && end < content.size()) {
            --end;
        }
        text += content.substr(start, end - start) + "\r\n";
        start = next;
    }
    return text;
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

// Every piece size from one byte up, so that every line end meets a piece boundary somewhere:
// a carriage return ending one piece and its line feed starting the next, lines longer than a
// piece, files of line ends only.
TEST_F(FileCommandsUnit, PiecesOfAnySizeGiveTheSameBytes) {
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
        std::string("nul\0\r\0\n\xFF\xFE\r", 11),
    };
    const std::string file = folder / "pieces.txt";
    for (const std::size_t pieceSize : {1, 2, 3, 7, 8, 4096}) {
        const FileCommands small(fso, coder, nullptr, pieceSize);
        for (const std::string& content : cases) {
            WriteFile(file, content);
            small.Encrypt(file, kShift);
            EXPECT_EQ(ReadFile(file), Encoded(Assembled(content)))
                << "piece " << pieceSize << ", content " << testing::PrintToString(content);
            small.Decrypt(file, kShift);
            EXPECT_EQ(ReadFile(file), Assembled(content)) << "piece " << pieceSize;
            std::filesystem::remove(folder / "pieces.bak");
        }
    }
    EXPECT_EQ(folder.Names(), (std::set<std::string>{"pieces.txt"}));
}

// What a window would show of a command: the command's progress, and while a piece is coded the
// coder's count added to the command's last position.
class ShownProgress : public CommandProgress, public ProgressIndicator {
  public:
    void Started(std::uint64_t total) override {
        ++starts;
        total_ = total;
    }
    void Moved(std::uint64_t done) override {
        position_ = done;
        Show(done);
    }
    void Max(float) override { ++pieces; }
    void Value(float value) override { Show(position_ + static_cast<std::uint64_t>(value)); }
    void Visible(bool) override {}

    int starts = 0;
    int pieces = 0;
    std::vector<std::uint64_t> shown;
    std::uint64_t total() const { return total_; }

  private:
    void Show(std::uint64_t value) { shown.push_back(value); }

    std::uint64_t total_ = 0;
    std::uint64_t position_ = 0;
    ScopedProgressIndicator installed_{*this};
};

TEST_F(FileCommandsUnit, ProgressRisesOnceOverTheWholeCommandWithTheCoderOncePerPiece) {
    const std::string file = folder / "notes.txt";
    // 160 bytes, ten pieces of 16: lines that grow by half, then a last line without a line end.
    std::string content;
    for (int line = 0; line < 50; ++line) {
        content += "ab\n";
    }
    content += std::string(10, 'x');
    ASSERT_EQ(content.size(), 160u);
    // Encrypt codes an eleventh piece: the line end that the last line gets.
    for (const auto& [encrypt, pieces] : {std::pair{true, 11}, std::pair{false, 10}}) {
        WriteFile(file, content);
        ShownProgress progress;
        const FileCommands commands(fso, coder, &progress, 16);
        if (encrypt) {
            commands.Encrypt(file, kShift);
        } else {
            commands.Decrypt(file, kShift);
        }
        EXPECT_EQ(progress.starts, 1);
        EXPECT_EQ(progress.pieces, pieces);
        ASSERT_FALSE(progress.shown.empty());
        EXPECT_TRUE(std::is_sorted(progress.shown.begin(), progress.shown.end()));
        EXPECT_EQ(progress.shown.back(), progress.total());
        std::filesystem::remove(folder / "notes.bak");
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

TEST_F(FileCommandsUnit, EachCommandTellsWhatBecameOfTheBackup) {
    const std::string text = folder / "report.txt";
    const std::string table = folder / "report.csv";
    const std::string alone = folder / "alone.txt";
    for (const std::string& file : {text, table, alone}) {
        WriteFile(file, "former\n");
    }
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

// Requests a stop once the command has moved `after` bytes, or at its end.
class StopAt : public CommandProgress {
  public:
    static constexpr std::uint64_t kEnd = ~std::uint64_t{0};
    explicit StopAt(std::uint64_t after) : after_(after) {}
    void Started(std::uint64_t total) override { total_ = total; }
    void Moved(std::uint64_t done) override {
        if (done >= std::min(after_, total_)) {
            source.request_stop();
        }
    }
    std::stop_source source;

  private:
    std::uint64_t after_;
    std::uint64_t total_ = 0;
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
        std::uint64_t stopAfter;
    };
    const Case cases[] = {
        {"encrypt, linked backup, first piece", true, false, 0},
        {"encrypt, linked backup, later piece", true, false, 40},
        {"encrypt, copied backup, while copying", true, true, 1},
        {"encrypt, copied backup, while coding", true, true, 140},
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
    // Asked as the command reports its end: the file is already in place.
    std::filesystem::remove(folder / "other");
    for (const bool encrypt : {true, false}) {
        StopAt late(StopAt::kEnd);
        const FileCommands pieces(fso, coder, &late, 16);
        EXPECT_NO_THROW(encrypt ? pieces.Encrypt(file, kShift, late.source.get_token())
                                : pieces.Decrypt(file, kShift, late.source.get_token()));
        EXPECT_TRUE(late.source.stop_requested());
    }
    EXPECT_EQ(ReadFile(file), content + "\r\n");
}

}  // namespace
