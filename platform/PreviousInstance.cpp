#include "PreviousInstance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "UniqueFd.h"

namespace {

constexpr const char* kLockName = "text-encryptor.lock";

// An open folder of this user's own, or nothing.
UniqueFd OwnFolder(const std::string& path, int extraFlags) {
    UniqueFd folder(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | extraFlags));
    struct stat status {};
    if (folder && (::fstat(folder.get(), &status) != 0 || status.st_uid != ::geteuid())) {
        folder.reset();
    }
    return folder;
}

// The runtime folder the session names. Created as Qt would create it when it is missing, so
// that whether a copy finds it never depends on whether an earlier copy's Qt has made it since.
UniqueFd RuntimeFolder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime == nullptr || runtime[0] != '/') {
        return UniqueFd();
    }
    ::mkdir(runtime, 0700);
    return OwnFolder(runtime, 0);
}

// /tmp/text-encryptor-UID, made private by whoever creates it first. One of another user's, or
// a link planted there, is not used.
UniqueFd FallbackFolder() {
    const std::string path = "/tmp/text-encryptor-" + std::to_string(::geteuid());
    ::mkdir(path.c_str(), 0700);
    return OwnFolder(path, O_NOFOLLOW);
}

enum class Lock { Taken, HeldByAnother, Unusable };

// Opens the lock file without following a link and without blocking on a pipe, and locks it.
// The file is kept open on success, so that the lock lasts as long as the process.
Lock TryLock(const UniqueFd& folder, UniqueFd& held) {
    if (!folder) {
        return Lock::Unusable;
    }
    UniqueFd file(::openat(folder.get(), kLockName,
                           O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY,
                           0600));
    struct stat status {};
    if (!file || ::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode) ||
        status.st_uid != ::geteuid()) {
        return Lock::Unusable;
    }
    if (::flock(file.get(), LOCK_EX | LOCK_NB) != 0) {
        return errno == EWOULDBLOCK ? Lock::HeldByAnother : Lock::Unusable;
    }
    held = std::move(file);
    return Lock::Taken;
}

bool AnotherCopyHoldsTheLock() {
    // Lives as long as the process, and with it the lock.
    static UniqueFd held;
    // The first usable place decides; every copy looks in the same order, so all of them meet
    // at the same file. The fallback is only made when it is needed.
    for (UniqueFd (*folder)() : {RuntimeFolder, FallbackFolder}) {
        switch (TryLock(folder(), held)) {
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
