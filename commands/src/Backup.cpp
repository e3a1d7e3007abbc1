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

}  // namespace encryptor
