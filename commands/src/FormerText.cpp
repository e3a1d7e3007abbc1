/*
 * Remembers where a file's former text lies while the file is overwritten: success or an untouched
 * file removes a recovery copy, and a part-written file is reported under the copy's name.
 */
#include "FormerText.h"

namespace encryptor {

void FormerText::KeepIfWrittenInPlace(bool inPlace, std::optional<std::string> backup) {
    if (!inPlace) {
        return;
    }
    if (backup) {
        copy_ = std::move(backup);
    } else {
        // Only this branch sets recovery_, so Done and Drop never remove a backup.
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
        // The failure keeps its error number but carries the copy's path in place of the file's
        // own.
        throw FileError(FileError::Operation::Recovery, *copy_, error.error(),
                        FileError::Kept::Partly);
    }
    if (error.kept() == FileError::Kept::Former) {
        Drop();
    }
    throw error;
}

}  // namespace encryptor
