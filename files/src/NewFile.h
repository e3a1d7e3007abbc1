// A new file made in a folder and given a name only once it is complete: as a file of its own
// (a copy), or in the place of an existing file (a rewrite, see Exchange.cpp).
#pragma once

#include <sys/stat.h>

#include <functional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "TemporaryNames.h"
#include "UniqueFd.h"

namespace encryptor::posix_file {

// A failure that came once the new file had taken the file's place: the file holds the new text.
// `aside`, where not empty, is the hidden name under which another program's save of the file
// was left.
class FailedAfterReplacement : public std::system_error {
  public:
    FailedAfterReplacement(int error, const char* what, std::string aside = {})
        : std::system_error(error, std::generic_category(), what), aside_(std::move(aside)) {}
    const std::string& aside() const { return aside_; }
    // The hidden name of the former file could not be removed (rather than another program's
    // save set aside under `aside`).
    bool removing() const { return std::string_view(what()).starts_with("unlink"); }

  private:
    std::string aside_;
};

// A file being written in a folder, given a name only once it is complete. Until then it has no
// name where the file system allows that, so a process killed meanwhile leaves nothing behind.
// Dropping it without publishing discards it.
class NewFile {
  public:
    explicit NewFile(const std::string& folder);
    NewFile(const NewFile&) = delete;
    NewFile& operator=(const NewFile&) = delete;
    ~NewFile();

    int fd() const { return fd_.get(); }

    // Gives the file the owner, permission bits, access list and attributes of the open file
    // `likeFd`, whose status is `like` (see CarryMetadata), and puts it on disk.
    void Finish(int likeFd, const struct stat& like);

    // Gives the file the name `path` unless something already has that name (EEXIST).
    void LinkNew(const std::string& path);

    // Puts the file in the place of `path` in one step. Where the file system can exchange two
    // names, the file that is displaced is shown to `isExpected` and, unless it is the one
    // expected, put back: the answer is then false, and nothing has changed. Elsewhere the file
    // under `path` is shown to `isExpected` just before it is replaced.
    bool PutInPlaceOf(const std::string& path,
                      const std::function<bool(const struct stat&)>& isExpected);

  private:
    void LinkUnder(const std::string& path);
    void RenameOverPlaceholder(const std::string& path);
    // A hidden name in the folder, for the file that has none yet.
    void NameHidden();
    void SyncFolder();
    // Gives the file under the hidden name a visible name beside `path` where it can; answers the
    // name it has now.
    std::string MoveIntoView(const std::string& path);

    std::string folder_;
    UniqueFd fd_;
    // Where the file system has no unnamed files, or for a moment before the file is put in place.
    std::string tempPath_;
    TemporaryName registered_;  // tempPath_, removed by a signal that ends the process
    bool published_ = false;
};

}  // namespace encryptor::posix_file
