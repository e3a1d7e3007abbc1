/*
 * Opens a folder once and works through that descriptor from then on. The constructor settles
 * readable_, and Sync and KeepsEveryName branch on it, because the O_PATH descriptor of an
 * unreadable folder reaches names but can be neither synced nor asked for flags.
 */
#include "Folder.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <unistd.h>

#include <cerrno>

#include "PosixFile.h"
#include "files/SystemCalls.h"

namespace encryptor::posix_file {

Folder::Folder(const std::string& path) : path_(path) {
    fd_.reset(
        Calls().openat(AT_FDCWD, path.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC, 0));
    readable_ = static_cast<bool>(fd_);
    if (!fd_) {
        if (errno != EACCES) {
            ThrowErrno("open");
        }
        fd_ = OpenAt(AT_FDCWD, path, O_PATH | O_DIRECTORY);
    }
    // Taken from the descriptor, so that the device and inode SameAs compares are those of the
    // folder opened, whatever path_ names by now.
    status_ = StatOf(fd_.get());
}

std::string Folder::PathOf(const std::string& name) const {
    return path_ == "/" ? "/" + name : path_ + "/" + name;
}

void Folder::Sync(int inside) const {
    if (!readable_) {
        if (inside < 0) {
            ThrowError(EACCES, "fsync");
        }
        if (Calls().syncfs(inside) != 0) {
            ThrowErrno("fsync");
        }
        return;
    }
    // A file system that cannot sync a folder on its own (EINVAL) syncs its names with the files.
    if (Calls().fsync(fd_.get()) != 0 && errno != EINVAL) {
        ThrowErrno("fsync");
    }
}

bool Folder::KeepsEveryName() const {
    // A folder this user may not read cannot tell.
    int flags = 0;
    if (!readable_) {
        return false;
    }
    if (Calls().getflags(fd_.get(), &flags) != 0) {
        if (Unsupported(errno)) {
            return false;
        }
        ThrowErrno("ioctl");
    }
    if ((flags & FS_APPEND_FL) == 0) {
        return false;
    }
    // The flag alone does not decide: where this user cannot add names either, the answer is
    // false. AT_EACCESS checks the effective ids.
    if (Calls().faccessat(fd_.get(), ".", W_OK | X_OK, AT_EACCESS) == 0) {
        return true;
    }
    if (errno == EACCES || errno == EROFS) {
        return false;
    }
    ThrowErrno("access");
}

}  // namespace encryptor::posix_file
