#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "Attempt.h"
#include "PosixFile.h"

namespace encryptor {

FileLock::FileLock(int fd) : fd_(fd) {}

FileLock::~FileLock() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

}  // namespace encryptor

std::unique_ptr<encryptor::FileLock> FileSystemObject::LockFile(const std::string& name) const {
    using encryptor::Attempt;
    using encryptor::FileError;
    namespace posix_file = encryptor::posix_file;
    const std::string target =
        Attempt(FileError::Operation::Open, name, [&] { return posix_file::ResolvedPath(name); });
    encryptor::RefuseFolderThatKeepsEveryName(name, target);
    // The lock is on the file's folder: a lock on the file itself would need an open file of it,
    // and a command waiting with one would look to the rewrite like another program holding the
    // file open. A folder this user may not read goes without.
    encryptor::UniqueFd folder(::open(posix_file::FolderOf(target).c_str(),
                                      O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC));
    if (folder) {
        Attempt(FileError::Operation::Open, name,
                [&] { posix_file::LockExclusively(folder.get()); });
    }
    return std::unique_ptr<encryptor::FileLock>(new encryptor::FileLock(folder.release()));
}
