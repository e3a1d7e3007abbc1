#include "commands/FileCommands.h"

#include <memory>
#include <optional>
#include <utility>

#include "cipher/dsEncrypt.h"
#include "platform/FileSystemObject.h"
#include "platform/LargeString.h"

namespace encryptor {

namespace {

bool IsContinuationByte(unsigned char byte) {
    return (byte & 0xC0) == 0x80;
}

// Where the character that ends just before `end` starts: a whole UTF-8 sequence, or one byte.
std::size_t StartOfLastCharacter(const std::string& name, std::size_t begin, std::size_t end) {
    std::size_t start = end - 1;
    while (start > begin && end - start < 4 &&
           IsContinuationByte(static_cast<unsigned char>(name[start]))) {
        --start;
    }
    const auto lead = static_cast<unsigned char>(name[start]);
    const std::size_t expected = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    return expected == end - start ? start : end - 1;
}

using Coder = std::string (dsEncrypt::*)(std::string&&, std::int16_t&) const;

// Codes `text` where it lies and writes the result over the file through `rewrite`.
void CodeAndRewrite(TextStream& rewrite, const dsEncrypt& coder, Coder code, std::string text,
                    std::int16_t shift) {
    std::int16_t depth = shift;
    const std::string coded = (coder.*code)(std::move(text), depth);
    rewrite.Write(coded);
    rewrite.Close();
}

}  // namespace

std::string BackupName(const std::string& fileName) {
    const std::size_t slash = fileName.rfind('/');
    const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    std::size_t kept = fileName.size();
    int dropped = 0;
    for (; dropped < 4 && kept > nameStart; ++dropped) {
        kept = StartOfLastCharacter(fileName, nameStart, kept);
    }
    // A name shorter than four characters keeps all of them.
    if (dropped < 4) {
        kept = fileName.size();
    }
    return fileName.substr(0, kept) + ".bak";
}

FileCommands::FileCommands(const FileSystemObject& fso, const dsEncrypt& coder,
                           CommandProgress* progress)
    : fso_(fso), coder_(coder), progress_(progress) {}

void FileCommands::Encrypt(const std::string& path, std::int16_t shift) const {
    // A second command on the file, here or in another copy of the program, waits until this
    // one has ended, so that it finds the backup made and the file rewritten.
    const std::unique_ptr<FileLock> lock = fso_.LockFile(path);
    const std::string backup = BackupName(path);
    std::optional<FileIdentity> madeBackup;
    if (!fso_.FileExists(backup)) {
        madeBackup = fso_.CopyFile(path, backup);
    }
    try {
        // Opened before the file is read, so that it notices another program saving the file
        // while this one reads and codes it.
        const std::unique_ptr<TextStream> rewrite = fso_.OpenTextFile(path, IOMode::ForWriting);
        std::string text;
        {
            const std::unique_ptr<TextStream> read = fso_.OpenTextFile(path, IOMode::ForReading);
            // In one piece, with room for a carriage return on every line of eight characters or
            // more; a file of shorter lines makes the text grow once more.
            ReserveLarge(text, read->Size() + read->Size() / 8 + 2);
            while (!read->AtEndOfStream()) {
                text += read->ReadLine();
                text += "\r\n";
            }
            read->Close();
        }
        CodeAndRewrite(*rewrite, coder_, &dsEncrypt::Encode, std::move(text), shift);
    } catch (...) {
        // A failed command leaves no trace, not even the backup it made of the unchanged file,
        // but a file that has taken the backup's name since is someone else's and stays. What
        // caused the failure is what the user hears of, even if the clean-up fails too.
        if (madeBackup) {
            try {
                fso_.DeleteFile(backup, *madeBackup);
            } catch (const FileError&) {
            }
        }
        throw;
    }
}

void FileCommands::Decrypt(const std::string& path, std::int16_t shift) const {
    const std::unique_ptr<FileLock> lock = fso_.LockFile(path);
    const std::unique_ptr<TextStream> rewrite = fso_.OpenTextFile(path, IOMode::ForWriting);
    std::string text;
    {
        const std::unique_ptr<TextStream> read = fso_.OpenTextFile(path, IOMode::ForReading);
        text = read->ReadAll();
        read->Close();
    }
    CodeAndRewrite(*rewrite, coder_, &dsEncrypt::Decode, std::move(text), shift);
}

}  // namespace encryptor
