#include "adapters/PreviousInstance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr const char* kLockName = "text-encryptor.lock";

enum class Lock { Taken, HeldByAnother, Unusable };

// The lock's folder, where only this user may look in or add anything.
std::string& LockFolder() {
    static std::string folder;
    return folder;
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
    struct stat folderStatus {};
    const bool owned = ::fstat(dir, &folderStatus) == 0 && folderStatus.st_uid == ::geteuid();
    // Only there does the running copy listen for others of this user.
    const bool isPrivate = owned && (folderStatus.st_mode & (S_IRWXG | S_IRWXO)) == 0;
    if (owned) {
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
            result = Lock::Taken;
        } else if (errno == EWOULDBLOCK) {
            result = Lock::HeldByAnother;
        }
    }
    if (result != Lock::Unusable && isPrivate) {
        LockFolder() = folder;
    }
    if (result != Lock::Taken) {
        // Nothing was ever written to the lock file: closing it can lose nothing.
        ::close(file);
    }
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

namespace encryptor {

bool PrevInstance() {
    static const bool previous = AnotherCopyHoldsTheLock();
    return previous;
}

const std::string& PrivateInstanceFolder() {
    PrevInstance();
    return LockFolder();
}

std::optional<sockaddr_un> InstanceSocketAddress() {
    const std::string& folder = PrivateInstanceFolder();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = folder + "/" + kInstanceSocketName;
    if (folder.empty() || path.size() >= sizeof(address.sun_path)) {
        return std::nullopt;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return address;
}

bool AskPreviousInstanceToShow() {
    const std::optional<sockaddr_un> address = InstanceSocketAddress();
    if (!address) {
        return false;
    }
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        return false;
    }
    // Never blocks: a copy that does not listen, or is too busy to take the request, is left as
    // it is, and drops a request cut short.
    const std::size_t length = std::strlen(kShowRequest);
    const bool asked =
        ::connect(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof(*address)) == 0 &&
        ::send(fd, kShowRequest, length, MSG_NOSIGNAL) == static_cast<ssize_t>(length);
    // The request was sent whole or not at all (checked above); closing the socket adds nothing
    // the running copy could misread.
    ::close(fd);
    return asked;
}

}  // namespace encryptor
