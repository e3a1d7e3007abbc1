#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "Attempt.h"
#include "LeftoverSweep.h"
#include "PosixFile.h"
#include "StateFolder.h"
#include "files/Cancelled.h"
#include "files/SystemCalls.h"

namespace encryptor {

namespace {

// How long a command waits for another one in the same folder before it gives up.
constexpr std::chrono::seconds kLockWait{3};
// How often it looks again meanwhile.
constexpr std::chrono::milliseconds kLockPoll{50};

bool LacksLocks(int error) {
    return error == ENOLCK || error == EOPNOTSUPP || error == ENOSYS || error == EINVAL;
}

// A folder this user may not read cannot be locked for everyone: the lock is a file of the
// user's own instead, named after the folder, so that the user's own commands wait for each
// other there.
UniqueFd OpenOwnLockFor(const std::string& folder) {
    struct stat status {};
    if (::stat(folder.c_str(), &status) != 0) {
        posix_file::ThrowErrno("stat");
    }
    const std::string path = posix_file::StateFolder() + "/lock-" + std::to_string(status.st_dev) +
                             "-" + std::to_string(status.st_ino);
    UniqueFd fd(posix_file::Calls().open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0600));
    if (!fd) {
        posix_file::ThrowErrno("open");
    }
    return fd;
}

// Waits for the lock on `fd`, polling, for kLockWait at most. Answers false where the file
// system has no such locks.
bool LockWithin(int fd, const std::string& name, const std::stop_token& stop) {
    const auto deadline = std::chrono::steady_clock::now() + kLockWait;
    std::mutex mutex;
    std::condition_variable_any stopped;
    for (;;) {
        if (stop.stop_requested()) {
            throw Cancelled();
        }
        if (posix_file::Calls().flock(fd, LOCK_EX | LOCK_NB) == 0) {
            return true;
        }
        if (LacksLocks(errno)) {
            return false;
        }
        if (errno != EWOULDBLOCK && errno != EINTR) {
            throw FileError(FileError::Operation::Open, name, errno);
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            throw FileError(FileError::Operation::Busy, name, EWOULDBLOCK);
        }
        // Woken early by a stop request.
        std::unique_lock<std::mutex> waiting(mutex);
        stopped.wait_for(waiting, stop, kLockPoll, [] { return false; });
    }
}

}  // namespace

FileLock::~FileLock() {
    for (const int fd : fds_) {
        (void)posix_file::Calls().close(fd);
    }
}

std::unique_ptr<FileLock> FileSystemObject::LockFile(const std::string& name,
                                                     std::stop_token stop) const {
    namespace posix_file = encryptor::posix_file;
    const auto [target, given] = Attempt(FileError::Operation::Open, name, [&] {
        return std::pair(posix_file::ResolvedPath(name),
                         posix_file::ResolvedPath(posix_file::FolderOf(name)));
    });
    encryptor::RefuseFolderThatKeepsEveryName(name, target);
    // The lock is on folders: a lock on the file itself would need an open file of it, and a
    // command waiting with one would look to the rewrite like another program holding the file
    // open. The file's folder holds the new file, the given name's folder the backup. Always
    // taken in the same order, so that two commands never wait for each other.
    std::vector<std::string> folders{posix_file::FolderOf(target), given};
    std::sort(folders.begin(), folders.end());
    folders.erase(std::unique(folders.begin(), folders.end()), folders.end());
    std::unique_ptr<encryptor::FileLock> lock(new encryptor::FileLock);
    for (const std::string& folder : folders) {
        encryptor::UniqueFd fd(posix_file::Calls().open(
            folder.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC, 0));
        const bool readable = static_cast<bool>(fd);
        if (!readable) {
            if (errno != EACCES) {
                throw FileError(FileError::Operation::Open, name, errno);
            }
            fd = Attempt(FileError::Operation::Open, name,
                         [&] { return encryptor::OpenOwnLockFor(folder); });
        }
        const bool locked = encryptor::LockWithin(fd.get(), name, stop);
        if (readable && locked) {
            posix_file::RemoveLeftovers(fd.get(), folder);
        }
        lock->fds_.push_back(fd.release());
    }
    return lock;
}

}  // namespace encryptor
