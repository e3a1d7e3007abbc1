#include "Backup.h"

namespace encryptor {

void Backup::LinkWhereAllowed() {
    if (how_ == Plan::Backup::Link) {
        made_ = file_.LinkAs(name_);
    }
}

void Backup::CopyWhereNeeded(const std::stop_token& stop) {
    if (!NeedsCopy()) {
        return;
    }
    made_ = file_.CopyAs(name_, stop);
    copied_ = true;
}

void Backup::RemoveMade() const {
    // A failed command leaves no trace, not even the backup it made of the unchanged file, but a
    // file that has taken the backup's name since is someone else's and stays. What caused the
    // failure is what the user hears of, even if the clean-up fails too.
    if (made_) {
        try {
            file_.RemoveIfStill(name_, *made_);
        } catch (const FileError&) {
        }
    }
}

BackupOutcome Backup::Outcome() const {
    return {how_ == Plan::Backup::Kept   ? BackupOutcome::Kind::Kept
            : how_ == Plan::Backup::None ? BackupOutcome::Kind::None
                                         : BackupOutcome::Kind::Made,
            name_};
}

void FormerText::KeepIfWrittenInPlace(bool inPlace, std::optional<std::string> backup) {
    if (!inPlace) {
        return;
    }
    if (backup) {
        copy_ = std::move(backup);
    } else {
        recovery_ = file_.KeepRecoveryCopy();
        copy_ = recovery_->path();
    }
}

void FormerText::Done() {
    if (recovery_) {
        try {
            recovery_->Remove();
        } catch (const FileError& error) {
            throw FileError(error.operation(), error.path(), error.error(), FileError::Kept::New);
        }
        recovery_.reset();
    }
}

void FormerText::Drop() {
    if (recovery_) {
        // One that cannot be removed stays in the user's own folder, which no one else may enter.
        try {
            recovery_->Remove();
        } catch (const FileError&) {
        }
        recovery_.reset();
    }
}

void FormerText::Failed(const FileError& error) {
    if (error.kept() == FileError::Kept::Partly && copy_) {
        throw FileError(FileError::Operation::Recovery, *copy_, error.error(),
                        FileError::Kept::Partly);
    }
    if (error.kept() == FileError::Kept::Former) {
        Drop();
    }
    throw error;
}

}  // namespace encryptor
