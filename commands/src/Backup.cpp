#include "Backup.h"

#include <cerrno>

#include "PieceRewrite.h"
#include "SecondNameBackup.h"

namespace encryptor {

Backup::Backup(const FileSystemObject& fso, const std::string& path, const FileIdentity& file)
    : fso_(fso), path_(path), file_(file), name_(BackupName(path)) {
    const std::optional<FileIdentity> existing = fso_.IdentityOf(name_);
    if (existing && existing->device == file.device && existing->inode == file.inode) {
        // Encrypting it would leave the plain text nowhere.
        throw FileError(FileError::Operation::BackupIsFile, name_, EEXIST);
    }
    makes_ = !fso_.FileExists(name_);
    if (makes_) {
        fso_.RefuseExposingBackup(path_, name_);
    }
}

void Backup::LinkWhereAllowed(bool replaced) {
    if (makes_) {
        made_ = LinkBackupWhereAllowed(fso_, path_, name_, file_, replaced);
    }
}

void Backup::CopyWhereNeeded(Progress& progress, const std::stop_token& stop) {
    if (!NeedsCopy()) {
        return;
    }
    made_ = fso_.CopyFile(
        path_, name_,
        [&](std::uint64_t copied) {
            StopIfRequested(stop);
            progress.MoveTo(copied);
        },
        &file_);
    copied_ = true;
}

std::optional<std::pair<std::string, FileIdentity>> Backup::FreshCopy() const {
    if (!copied_) {
        return std::nullopt;
    }
    return std::pair(name_, *made_);
}

void Backup::RemoveMade() const {
    // A failed command leaves no trace, not even the backup it made of the unchanged file, but a
    // file that has taken the backup's name since is someone else's and stays. What caused the
    // failure is what the user hears of, even if the clean-up fails too.
    if (made_) {
        try {
            fso_.DeleteFile(name_, *made_);
        } catch (const FileError&) {
        }
    }
}

BackupOutcome Backup::Outcome() const {
    return {makes_ ? BackupOutcome::Kind::Made : BackupOutcome::Kind::Kept, name_};
}

}  // namespace encryptor
