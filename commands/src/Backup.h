// Encrypt's backup of the file, made as the rules decided (Rules.h), and removed again if the
// command fails while the file still holds its former text; and, where the text is written over
// the file itself, a complete copy of the file's former text on disk before the first byte of the
// file changes: the backup just copied, or a recovery copy in the user's state folder. A failure
// that leaves the file part rewritten names it.
#pragma once

#include <memory>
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

class FormerText {
  public:
    explicit FormerText(TargetFile& file) : file_(file) {}

    // Where the text goes over the file itself: keeps `backup`, the name of a fresh copy of the
    // file when there is one, or otherwise makes a recovery copy.
    void KeepIfWrittenInPlace(bool inPlace, std::optional<std::string> backup);

    // The file holds its new text on disk: a recovery copy is no longer needed. One that cannot
    // be removed is named in the failure, with the new text in place (Kept::New).
    void Done();
    // The file never had a byte changed: a recovery copy is removed where it can be.
    void Drop();

    // Rethrows `error`, naming the copy where the file was left part rewritten.
    [[noreturn]] void Failed(const FileError& error);

  private:
    TargetFile& file_;
    std::optional<std::string> copy_;
    std::unique_ptr<RecoveryCopy> recovery_;
};

// Runs `steps`, which change the file. Where they fail, `undo` removes what the command made while
// the file still holds its former text, and the failure goes on as FormerText::Failed says;
// anything but a FileError comes before the first write.
template <typename Steps, typename Undo>
void ChangeOrRollBack(FormerText& former, Steps steps, Undo undo) {
    try {
        steps();
    } catch (const FileError& error) {
        // Once the file holds new text, the backup may be the only plain copy: it stays.
        if (error.kept() == FileError::Kept::Former) {
            undo();
        }
        former.Failed(error);
    } catch (...) {
        undo();
        former.Drop();
        throw;
    }
    former.Done();
}

}  // namespace encryptor
