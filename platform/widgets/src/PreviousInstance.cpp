#include "platform/PreviousInstance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

namespace {

constexpr const char* kLockName = "text-encryptor.lock";

enum class Lock { Taken, HeldByAnother, Unusable };

bool OwnedByThisUser(int fd) {
    struct stat status {};
    return ::fstat(fd, &status) == 0 && status.st_uid == ::geteuid();
}

// Opens the lock file in `folder` (a folder of this user's own) without following a link and
// without blocking on a pipe, and locks it. On success the file stays open in `held`, so that
// the lock lasts as long as the process. Nothing is ever written into the file.
Lock TryLockIn(const std::string& folder, int folderFlags, int& held) {
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | folderFlags);
    if (dir < 0) {
        return Lock::Unusable;
    }
    int file = -1;
    if (OwnedByThisUser(dir)) {
        file = ::openat(dir, kLockName,
                        O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0600);
    }
    ::close(dir);
    if (file < 0) {
        return Lock::Unusable;
    }
    struct stat status {};
    Lock result = Lock::Unusable;
    if (::fstat(file, &status) == 0 && S_ISREG(status.st_mode) && status.st_uid == ::geteuid()) {
        if (::flock(file, LOCK_EX | LOCK_NB) == 0) {
            held = file;
            return Lock::Taken;
        }
        if (errno == EWOULDBLOCK) {
            result = Lock::HeldByAnother;
        }
    }
    ::close(file);
    return result;
}

// The runtime folder the session names. Created as Qt would create it when it is missing, so
// that whether a copy finds it never depends on whether an earlier copy's Qt has made it since.
Lock TryLockInRuntimeFolder(int& held) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime == nullptr || runtime[0] != '/') {
        return Lock::Unusable;
    }
    ::mkdir(runtime, 0700);
    return TryLockIn(runtime, 0, held);
}

// /tmp/text-encryptor-UID, made private by whoever creates it first. One of another user's, or
// a link planted there, is not used.
Lock TryLockInFallbackFolder(int& held) {
    const std::string folder = "/tmp/text-encryptor-" + std::to_string(::geteuid());
    ::mkdir(folder.c_str(), 0700);
    return TryLockIn(folder, O_NOFOLLOW, held);
}

bool AnotherCopyHoldsTheLock() {
    // Open as long as the process lives, and with it the lock.
    static int held = -1;
    // The first usable place decides; every copy looks in the same order, so all of them meet
    // at the same file. The fallback is only made when it is needed.
    for (Lock (*tryLock)(int&) : {TryLockInRuntimeFolder, TryLockInFallbackFolder}) {
        switch (tryLock(held)) {
            case Lock::Taken:
                return false;
            case Lock::HeldByAnother:
                return true;
            case Lock::Unusable:
                break;
        }
    }
    // Nowhere to lock: better a second copy than none at all.
    return false;
}

}  // namespace

bool PrevInstance() {
    static const bool previous = AnotherCopyHoldsTheLock();
    return previous;
}
