// Encrypt's backup of the file, made as the rules decided (Rules.h), and removed again if the
// command fails while the file still holds its former text.
#pragma once

#include <optional>
#include <stop_token>
#include <string>

#include "Rules.h"
#include "commands/FileCommands.h"
#include "files/TargetFile.h"

namespace encryptor {

class Backup {
  public:
    Backup(TargetFile& file, std::string name, Plan::Backup how)
        : file_(file), name_(std::move(name)), how_(how) {}

    // Makes the backup a second name of the file, where the rules allow and the system makes it.
    void LinkWhereAllowed();
    // No second name was made: the backup is to be a copy.
    bool NeedsCopy() const {
        return (how_ == Plan::Backup::Link || how_ == Plan::Backup::Copy) && !made_;
    }
    // Copies the file where NeedsCopy says; a stop requested through `stop` ends it (Cancelled).
    void CopyWhereNeeded(const std::stop_token& stop);
    // A copy was made: a complete picture of the file's former text apart from the file itself.
    bool Copied() const { return copied_; }

    // Removes the backup this command made, while the backup's name still names it.
    void RemoveMade() const;

    BackupOutcome Outcome() const;

  private:
    TargetFile& file_;
    std::string name_;
    Plan::Backup how_;
    bool copied_ = false;
    std::optional<FileIdentity> made_;
};

}  // namespace encryptor
