// Rewriting a file safely: the new text goes to a new file in the same folder, which Close puts
// on disk and then in the file's place in one step. Only where the folder refuses new files is
// the complete text written over the file itself, once the space for it is claimed.
#pragma once

#include <sys/stat.h>

#include <optional>
#include <string>
#include <string_view>

#include "NewFile.h"
#include "PosixFile.h"
#include "UniqueFd.h"
#include "files/FileSystemObject.h"

namespace encryptor {

class Rewriter {
  public:
    explicit Rewriter(const std::string& path);

    void Write(std::string_view text);
    // Puts the new text in the file's place; a rewriter dropped before leaves the file as it was.
    void Close();
    std::size_t Size() const { return static_cast<std::size_t>(status_.st_size); }
    FileIdentity Identity() const { return {status_.st_dev, status_.st_ino}; }
    // True where the folder refuses new files and the text is written over the file itself.
    bool InPlace() const { return !replacement_; }

  private:
    // The file is still the one opened for rewriting, as it was then.
    void RequireUnchanged() const;
    // Fails (InUse) while someone else has the file open; the lease then lasts until Close.
    void LeaseTheFile();
    // Runs `step` as Attempt does; once bytes of the file itself may have changed, a failure
    // says so (Kept::Partly).
    template <typename Step>
    void AttemptOverTheFile(FileError::Operation operation, Step step);

    std::string path_;    // as given, for messages
    std::string target_;  // the file that gets rewritten, links resolved
    struct stat status_ {};
    // The rewriter's own open file of the file: the source of what the new file carries over,
    // and written where no new file is made.
    UniqueFd fd_;
    std::optional<posix_file::NewFile> replacement_;
    std::optional<posix_file::WriteLease> lease_;
    posix_file::WriteBehind writeBehind_;
    off_t written_ = 0;
    bool closed_ = false;
    bool touched_ = false;  // a write over the file itself has begun
};

}  // namespace encryptor
