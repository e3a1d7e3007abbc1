// Encrypt's backup of the file: made unless a file of the backup's name exists, as a second name
// of the file where SecondNameBackup.h allows it and otherwise as a copy, and removed again if
// the command fails while the file still holds its former text.
#pragma once

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>

#include "Progress.h"
#include "commands/FileCommands.h"
#include "files/FileSystemObject.h"

namespace encryptor {

class Backup {
  public:
    // Fails (BackupIsFile) where the backup's name is the file `file` itself, and (Exposed) where
    // a backup made there would let in whom the file's folders keep out.
    Backup(const FileSystemObject& fso, const std::string& path, const FileIdentity& file);

    // Makes the backup a second name of the file, where the rules allow; `replaced`: the rewrite
    // puts a new file in the file's place.
    void LinkWhereAllowed(bool replaced);
    // No second name was made: the backup is to be a copy.
    bool NeedsCopy() const { return makes_ && !made_; }
    // Copies the file where NeedsCopy says, its progress counted from 0; a stop requested through
    // `stop` ends it (Cancelled).
    void CopyWhereNeeded(Progress& progress, const std::stop_token& stop);
    // The copy made, a complete picture of the file's former text apart from the file itself.
    std::optional<std::pair<std::string, FileIdentity>> FreshCopy() const;

    // Removes the backup this command made, while the backup's name still names it.
    void RemoveMade() const;

    BackupOutcome Outcome() const;

  private:
    const FileSystemObject& fso_;
    const std::string& path_;
    FileIdentity file_;
    std::string name_;
    bool makes_ = false;
    bool copied_ = false;
    std::optional<FileIdentity> made_;
};

}  // namespace encryptor
