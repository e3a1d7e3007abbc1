// Where the text is written over the file itself, a complete copy of the file's former text is
// on disk before the first byte of the file changes: the backup just made, or a recovery copy in
// the user's state folder. A failure that leaves the file part rewritten names it.
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "files/FileSystemObject.h"

namespace encryptor {

class FormerText {
  public:
    FormerText(const FileSystemObject& fso, const std::string& path, const FileIdentity& file)
        : fso_(fso), path_(path), file_(file) {}

    // Where `rewrite` goes over the file itself: keeps `backup`, when given, a fresh copy of the
    // file, or otherwise makes a recovery copy.
    void KeepIfWrittenInPlace(const TextStream& rewrite,
                              std::optional<std::pair<std::string, FileIdentity>> backup);

    // The file holds its new text on disk, or never had a byte changed: a recovery copy is no
    // longer needed.
    void Drop() { RemoveRecovery(); }

    // Rethrows `error`, naming the copy where the file was left part rewritten.
    [[noreturn]] void Failed(const FileError& error);

  private:
    void RemoveRecovery();

    const FileSystemObject& fso_;
    const std::string& path_;
    FileIdentity file_;
    std::optional<std::pair<std::string, FileIdentity>> copy_;
    bool recovery_ = false;
};

// Runs `steps`, which change the file. Where they fail, `undo` removes what the command made while
// the file still holds its former text, and the failure goes on as FormerText::Failed says;
// anything but a FileError comes before the first write.
template <typename Steps, typename Undo>
void ChangeOrRollBack(FormerText& former, Steps steps, Undo undo) {
    try {
        steps();
        former.Drop();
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
}

}  // namespace encryptor
