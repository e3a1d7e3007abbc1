// Putting a finished new file in the place of an existing one, in one step, and only while the
// file displaced is the one expected: where the file system exchanges two names, another
// program's save found in the file's place is put back.
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>

#include "NewFile.h"
#include "PosixFile.h"
#include "files/SystemCalls.h"

namespace encryptor::posix_file {

bool NewFile::PutInPlaceOf(const std::string& path,
                           const std::function<bool(const struct stat&)>& isExpected) {
    NameHidden();
    {
        // For a moment the hidden name holds the displaced file, which may be another program's:
        // a signal must not remove it.
        const TemporaryName::Held held(registered_);
        if (Calls().renameat2(AT_FDCWD, tempPath_.c_str(), AT_FDCWD, path.c_str(),
                              RENAME_EXCHANGE) == 0) {
            struct stat displaced {};
            if (::lstat(tempPath_.c_str(), &displaced) != 0 || !isExpected(displaced)) {
                if (Calls().renameat2(AT_FDCWD, tempPath_.c_str(), AT_FDCWD, path.c_str(),
                                      RENAME_EXCHANGE) != 0) {
                    // The new text is in place and the displaced file, another program's save,
                    // keeps the hidden name: nothing is removed, and the caller says where it is.
                    const int error = errno;
                    published_ = true;
                    registered_.Forget();
                    throw FailedAfterReplacement(error, "rename", MoveIntoView(path));
                }
                return false;
            }
            published_ = true;
            registered_.Forget();
            // The former file's hidden name; a backup linked to it keeps it.
            if (Calls().unlink(tempPath_.c_str()) != 0) {
                throw FailedAfterReplacement(errno, "unlink", tempPath_);
            }
        } else {
            if (!LacksExchange(errno)) {
                ThrowErrno("rename");
            }
            struct stat current {};
            if (::stat(path.c_str(), &current) != 0) {
                ThrowErrno("stat");
            }
            if (!isExpected(current)) {
                return false;
            }
            if (Calls().rename(tempPath_.c_str(), path.c_str()) != 0) {
                ThrowErrno("rename");
            }
            published_ = true;
            registered_.Forget();
        }
    }
    tempPath_.clear();
    try {
        SyncFolder();
    } catch (const std::system_error& e) {
        throw FailedAfterReplacement(e.code().value(), "fsync");
    }
    return true;
}

std::string NewFile::MoveIntoView(const std::string& path) {
    // A hidden name is taken for a leftover by the next command in the folder: another
    // program's save must not keep one.
    const std::string visible = path + ".other-save";
    if (Calls().renameat2(AT_FDCWD, tempPath_.c_str(), AT_FDCWD, visible.c_str(),
                          RENAME_NOREPLACE) == 0) {
        return visible;
    }
    return tempPath_;
}

}  // namespace encryptor::posix_file
