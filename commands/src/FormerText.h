// Where the text is written over the file itself, a complete copy of the file's former text is
// on disk before the first byte of the file changes: the backup just copied, or a recovery copy in
// the user's state folder. A failure that leaves the file part rewritten names it.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "files/TargetFile.h"

namespace encryptor {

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
