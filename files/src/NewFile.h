// A new file made in an open folder and given a name only once it is complete.
#pragma once

#include <string>

#include "LeftoverSweep.h"
#include "TemporaryNames.h"
#include "UniqueFd.h"

namespace encryptor::posix_file {

class Folder;

// A file being written in a folder. Until it is given a name it has none where the file system
// allows that; elsewhere it has a hidden name of `role` (LeftoverSweep.h), which a signal that
// ends the process removes. Dropping it unnamed discards it.
class NewFile {
  public:
    NewFile(const Folder& folder, HiddenRole role);
    NewFile(const NewFile&) = delete;
    NewFile& operator=(const NewFile&) = delete;
    ~NewFile();

    int fd() const { return fd_.get(); }

    // Gives the file the name `name` in its folder unless something has that name already
    // (EEXIST), and puts the name on disk. The file's bytes must be on disk before.
    void Publish(const std::string& name);

    // Gives the file a further name `name` in its folder, never replacing anything (EEXIST), and
    // not yet on disk: with a link, or by moving its hidden name. Answers false, changing
    // nothing, where the file system has neither links nor a move that refuses to replace.
    bool NameWithoutReplacing(const std::string& name);

    // The file now has the name `name` (it took it over by a swap or NameWithoutReplacing): it is
    // no longer this object's to discard, and a hidden name it had is dropped.
    void Named();

    // The hidden name it has, or an empty one where it has none.
    const std::string& hiddenName() const { return hidden_; }

  private:
    // Links the unnamed file, or the hidden name, to `name`; answers the error, or 0.
    int Link(const std::string& name);

    const Folder& folder_;
    UniqueFd fd_;
    std::string hidden_;        // where the file system has no unnamed files
    TemporaryName registered_;  // hidden_, removed by a signal that ends the process
    bool named_ = false;
};

// Moves `from` to `to` in `folder` without replacing anything there: with a link and the removal
// of `from`, or a move that refuses to replace. Answers false, changing nothing, where the file
// system offers neither; throws std::system_error (EEXIST when `to` exists).
bool MoveWithoutReplacing(const Folder& folder, const std::string& from, const std::string& to);

}  // namespace encryptor::posix_file
