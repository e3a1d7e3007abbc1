#include "FormerText.h"

namespace encryptor {

void FormerText::KeepIfWrittenInPlace(const TextStream& rewrite,
                                      std::optional<std::pair<std::string, FileIdentity>> backup) {
    if (!rewrite.WritesInPlace()) {
        return;
    }
    if (backup) {
        copy_ = std::move(backup);
    } else {
        copy_ = fso_.KeepRecoveryCopy(path_, file_);
        recovery_ = true;
    }
}

void FormerText::Failed(const FileError& error) {
    if (error.kept() == FileError::Kept::Partly && copy_) {
        throw FileError(FileError::Operation::Recovery, copy_->first, error.error(),
                        FileError::Kept::Partly);
    }
    if (error.kept() == FileError::Kept::Former) {
        RemoveRecovery();
    }
    throw error;
}

void FormerText::RemoveRecovery() {
    if (recovery_) {
        // One that cannot be removed stays in the user's own folder, harmless.
        try {
            fso_.DeleteFile(copy_->first, copy_->second);
        } catch (const FileError&) {
        }
        recovery_ = false;
    }
}

}  // namespace encryptor
