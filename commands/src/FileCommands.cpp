// The two commands, each the sequence of its steps: establishing the file under its lock, the
// plan, the backup, keeping the former text, rewriting in pieces and rolling back.
#include "commands/FileCommands.h"

#include <memory>

#include "Backup.h"
#include "CodedPieces.h"
#include "Rules.h"
#include "files/FileSystemObject.h"
#include "files/TargetFile.h"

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

FileCommands::FileCommands(const FileSystemObject& fso, const dsEncrypt& coder, CommandSteps* steps,
                           std::size_t pieceSize)
    : fso_(fso), coder_(coder), steps_(steps), pieceSize_(pieceSize) {}

void FileCommands::Began(CommandSteps::Step step) const {
    if (steps_) {
        steps_->Began(step);
    }
}

BackupOutcome FileCommands::Encrypt(const std::string& path, std::int16_t shift,
                                    std::stop_token stop) const {
    // The file established once, under its folders' lock: a second command on it, here or in
    // another copy of the program, waits until this one has ended, so that it finds the backup
    // made and the file rewritten.
    const std::unique_ptr<TextStream> stream = fso_.OpenTextFile(path, IOMode::ForWriting, stop);
    TargetFile& file = stream->Target();
    const std::string backupName = BackupName(path);
    const Plan plan = PlanEncrypt(file, backupName);
    if (plan.inPlace) {
        file.WriteOverItself();
    }
    Backup backup(file, backupName, plan.backup);
    FormerText former(file);
    ChangeOrRollBack(
        former,
        [&] {
            backup.LinkWhereAllowed();
            if (backup.NeedsCopy()) {
                Began(CommandSteps::Step::CopyingBackup);
                backup.CopyWhereNeeded(stop);
            }
            former.KeepIfWrittenInPlace(plan.inPlace, backup.Copied()
                                                          ? std::optional<std::string>(backupName)
                                                          : std::nullopt);
            {
                EncryptedPieces pieces(coder_, path, shift, pieceSize_, file.File().size);
                CodeInPieces(*stream, pieceSize_, stop, pieces);
            }
            Save(*stream);
        },
        [&] { backup.RemoveMade(); });
    return backup.Outcome();
}

BackupOutcome FileCommands::Decrypt(const std::string& path, std::int16_t shift,
                                    std::stop_token stop) const {
    const std::unique_ptr<TextStream> stream = fso_.OpenTextFile(path, IOMode::ForWriting, stop);
    TargetFile& file = stream->Target();
    const Plan plan = PlanDecrypt(file);
    if (plan.inPlace) {
        file.WriteOverItself();
    }
    FormerText former(file);
    ChangeOrRollBack(
        former,
        [&] {
            former.KeepIfWrittenInPlace(plan.inPlace, std::nullopt);
            {
                DecryptedPieces pieces(coder_, path, shift, file.File().size);
                CodeInPieces(*stream, pieceSize_, stop, pieces);
            }
            Save(*stream);
        },
        [] {});
    const std::string backup = BackupName(path);
    return {fso_.FileExists(backup) ? BackupOutcome::Kind::Kept : BackupOutcome::Kind::None,
            backup};
}

void FileCommands::Save(TextStream& stream) const {
    // The coding is over, and with it the coder's indicator at its end: the last moment to stop
    // was before the last piece. From here on the file is being replaced.
    Began(CommandSteps::Step::Saving);
    stream.Close();
}

}  // namespace encryptor
