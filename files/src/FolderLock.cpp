#include "FolderLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <tuple>

#include "Folder.h"
#include "LeftoverSweep.h"
#include "PosixFile.h"
#include "StateFolder.h"
#include "files/Cancelled.h"
#include "files/FileSystemObject.h"
#include "files/SystemCalls.h"

namespace encryptor::posix_file {

namespace {

// How often a waiting command looks again.
constexpr std::chrono::milliseconds kLockPoll{50};

bool LacksLocks(int error) {
    return error == ENOLCK || Unsupported(error);
}

// A folder this user may not read cannot be locked for everyone: the lock is a file of the
// user's own instead, named after the folder, so that the user's own commands wait for each
// other there.
UniqueFd OwnLockFor(const Folder& folder) {
    const std::string path = StateFolder() + "/lock-" + std::to_string(folder.status().st_dev) +
                             "-" + std::to_string(folder.status().st_ino);
    return OpenAt(AT_FDCWD, path, O_RDONLY | O_CREAT, 0600);
}

// Waits for the lock on `fd`, polling, until `deadline`. Answers false where the file system has
// no such locks.
bool LockBefore(int fd, std::chrono::steady_clock::time_point deadline, const std::stop_token& stop,
                const std::string& name) {
    std::mutex mutex;
    std::condition_variable_any stopped;
    for (;;) {
        if (stop.stop_requested()) {
            throw Cancelled();
        }
        if (Calls().flock(fd, LOCK_EX | LOCK_NB) == 0) {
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

FolderLock::FolderLock(const std::vector<const Folder*>& folders, std::chrono::milliseconds wait,
                       const std::stop_token& stop, const std::string& name) {
    // Always taken in the same order, so that two commands never wait for each other.
    std::vector<const Folder*> order = folders;
    const auto key = [](const Folder* f) {
        return std::tuple(f->status().st_dev, f->status().st_ino);
    };
    std::sort(order.begin(), order.end(),
              [&](const Folder* a, const Folder* b) { return key(a) < key(b); });
    order.erase(std::unique(order.begin(), order.end(),
                            [&](const Folder* a, const Folder* b) { return key(a) == key(b); }),
                order.end());
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (const Folder* folder : order) {
        if (!folder->readable()) {
            try {
                own_.push_back(OwnLockFor(*folder));
            } catch (const std::system_error& e) {
                throw FileError(FileError::Operation::Open, name, e.code().value());
            }
            LockBefore(own_.back().get(), deadline, stop, name);
            continue;
        }
        if (LockBefore(folder->fd(), deadline, stop, name)) {
            RemoveLeftovers(*folder);
        }
    }
}

}  // namespace encryptor::posix_file
