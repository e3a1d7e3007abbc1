// The encrypt and decrypt commands' file work, without a window, on real files.
#include "commands/FileCommands.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <utility>

#include "TempFolder.h"
#include "cipher/dsEncrypt.h"
#include "platform/FileSystemObject.h"

using namespace encryptor;

namespace {

constexpr std::int16_t kShift = 128;

std::string Encoded(const std::string& text) {
    std::int16_t depth = kShift;
    return dsEncrypt().Encode(text, depth);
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

}  // namespace
