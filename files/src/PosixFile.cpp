#include "PosixFile.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <vector>

#include "files/SystemCalls.h"

namespace encryptor::posix_file {

namespace {

constexpr std::size_t kCopyBuffer = std::size_t{1} << 20;
// How much a copy moves between two reports of its progress.
constexpr std::size_t kCopyStep = std::size_t{8} << 20;
// How much written text may be on its way to the disk before the writer waits for it.
constexpr std::uint64_t kWriteBehindWindow = std::uint64_t{16} << 20;
// Linux transfers at most a little under 2 GiB per call.
constexpr std::size_t kMaxTransfer = std::size_t{1} << 30;

// The kernel tells the holder of a lease that someone opens the file by a signal, SIGIO, which
// would end the process; the rewrite asks instead (WriteLease::Unbroken).
void IgnoreLeaseBreaks() {
    static std::once_flag ignored;
    std::call_once(ignored, [] {
        struct sigaction current {};
        if (::sigaction(SIGIO, nullptr, &current) == 0 && (current.sa_flags & SA_SIGINFO) == 0 &&
            current.sa_handler == SIG_DFL) {
            struct sigaction ignore {};
            ignore.sa_handler = SIG_IGN;
            ::sigemptyset(&ignore.sa_mask);
            ::sigaction(SIGIO, &ignore, nullptr);
        }
    });
}

}  // namespace

bool Unsupported(int error) {
    return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP || error == ENOTTY;
}

void ThrowErrno(const char* what) {
    throw std::system_error(errno, std::generic_category(), what);
}

void ThrowError(int error, const char* what) {
    throw std::system_error(error, std::generic_category(), what);
}

UniqueFd OpenAt(int folder, const std::string& name, int flags, mode_t mode) {
    UniqueFd fd(Calls().openat(folder, name.c_str(), flags | O_CLOEXEC, mode));
    if (!fd) {
        ThrowErrno("open");
    }
    return fd;
}

UniqueFd OpenRegularAt(int folder, const std::string& name, int flags, struct stat& status) {
    UniqueFd fd = OpenAt(folder, name, flags | O_NONBLOCK | O_NOCTTY);
    status = StatOf(fd.get());
    if (!S_ISREG(status.st_mode)) {
        ThrowError(S_ISDIR(status.st_mode) ? EISDIR : EINVAL, "open");
    }
    const int fileFlags = Calls().fcntl(fd.get(), F_GETFL, 0);
    if (fileFlags < 0 || Calls().fcntl(fd.get(), F_SETFL, fileFlags & ~O_NONBLOCK) != 0) {
        ThrowErrno("fcntl");
    }
    return fd;
}

struct stat StatOf(int fd) {
    struct stat status {};
    if (Calls().fstat(fd, &status) != 0) {
        ThrowErrno("fstat");
    }
    return status;
}

std::optional<struct stat> StatAt(int folder, const std::string& name, int flags) {
    struct stat status {};
    if (Calls().fstatat(folder, name.c_str(), &status, flags) != 0) {
        if (errno == ENOENT) {
            return std::nullopt;
        }
        ThrowErrno("stat");
    }
    return status;
}

void WriteAllAt(int fd, std::string_view data, std::uint64_t offset) {
    while (!data.empty()) {
        const ssize_t written = Calls().pwrite(fd, data.data(), std::min(data.size(), kMaxTransfer),
                                               static_cast<off_t>(offset));
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            ThrowErrno("write");
        }
        if (written == 0) {
            ThrowError(ENOSPC, "write");
        }
        data.remove_prefix(static_cast<std::size_t>(written));
        offset += static_cast<std::uint64_t>(written);
    }
}

std::size_t ReadSomeAt(int fd, char* buffer, std::size_t size, std::uint64_t offset) {
    for (;;) {
        const ssize_t got =
            Calls().pread(fd, buffer, std::min(size, kMaxTransfer), static_cast<off_t>(offset));
        if (got >= 0) {
            return static_cast<std::size_t>(got);
        }
        if (errno != EINTR) {
            ThrowErrno("read");
        }
    }
}

std::uint64_t CopyContent(int from, int to, const CopyProgress& progress) {
    WriteBehind writeBehind;
    std::uint64_t copied = 0;
    const auto moved = [&](std::size_t bytes) {
        copied += bytes;
        writeBehind.Wrote(to, copied);
        if (progress) {
            progress(copied);
        }
    };
    // The kernel copies without passing the bytes through this process where it can, and shares
    // them where the file system can (a reflink).
    for (;;) {
        off_t fromOffset = static_cast<off_t>(copied);
        off_t toOffset = static_cast<off_t>(copied);
        const ssize_t got = Calls().copy_file_range(from, &fromOffset, to, &toOffset, kCopyStep, 0);
        if (got == 0) {
            return copied;
        }
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            if (errno == EXDEV || errno == EBADF || Unsupported(errno)) {
                break;
            }
            ThrowErrno("copy");
        }
        moved(static_cast<std::size_t>(got));
    }
    std::vector<char> buffer(kCopyBuffer);
    while (const std::size_t got = ReadSomeAt(from, buffer.data(), buffer.size(), copied)) {
        WriteAllAt(to, std::string_view(buffer.data(), got), copied);
        moved(got);
    }
    return copied;
}

void WriteBehind::Wrote(int fd, std::uint64_t end) {
    // A write-back error is reported once: to the first call that waits for it, not again to the
    // fsync after it. So every error here fails the write.
    const auto writeBack = [fd](std::uint64_t from, std::uint64_t to, unsigned flags) {
        if (Calls().sync_file_range(fd, static_cast<off_t>(from), static_cast<off_t>(to - from),
                                    flags) != 0 &&
            !Unsupported(errno) && errno != ESPIPE) {
            ThrowErrno("sync_file_range");
        }
    };
    if (end > started_) {
        writeBack(started_, end, SYNC_FILE_RANGE_WRITE);
        started_ = end;
    }
    if (end - waited_ > kWriteBehindWindow) {
        const std::uint64_t upTo = end - kWriteBehindWindow;
        writeBack(waited_, upTo,
                  SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER);
        waited_ = upTo;
    }
}

namespace {

// Below this a file's blocks are freed at once.
constexpr off_t kFreedAtOnce = off_t{64} << 20;

// In a child of a process that may have threads, only calls that a signal handler may make: it
// closes every descriptor but `keep` and `wait`, waits until the parent has closed the write end
// of `wait`, and ends, letting go of `keep` last.
[[noreturn]] void HoldUntilLetGo(int keep, int wait) {
    const unsigned low = static_cast<unsigned>(std::min(keep, wait));
    const unsigned high = static_cast<unsigned>(std::max(keep, wait));
    ::close_range(3, low - 1, 0);
    ::close_range(low + 1, high - 1, 0);
    ::close_range(high + 1, ~0u, 0);
    char byte = 0;
    while (::read(wait, &byte, 1) < 0 && errno == EINTR) {
    }
    ::_exit(0);
}

}  // namespace

void LetGoOfFormerFile(UniqueFd fd) {
    struct stat status {};
    if (Calls().fstat(fd.get(), &status) != 0 || status.st_size < kFreedAtOnce) {
        return;  // the close frees little, here
    }
    int letGo[2];
    if (Calls().pipe2(letGo, O_CLOEXEC) != 0) {
        return;
    }
    const UniqueFd waitEnd(letGo[0]);
    UniqueFd writeEnd(letGo[1]);
    // A child that forks the holder and ends at once, so that this process waits for no one and
    // the holder, whose parent is gone, is no child of this process to wait for.
    const pid_t child = Calls().fork();
    if (child == 0) {
        if (::fork() == 0) {
            HoldUntilLetGo(fd.get(), waitEnd.get());
        }
        ::_exit(0);
    }
    if (child > 0) {
        int ended = 0;
        while (Calls().waitpid(child, &ended, 0) < 0 && errno == EINTR) {
        }
    }
    // Only read from since it was synced: its close loses nothing, and the holder ends with this
    // one's write end.
    fd.reset();
    writeEnd.reset();
}

void Sync(int fd) {
    if (Calls().fsync(fd) != 0) {
        ThrowErrno("fsync");
    }
}

std::string ResolvedPath(const std::string& path) {
    if (path.find('\0') != std::string::npos) {
        ThrowError(EINVAL, "realpath");
    }
    const std::unique_ptr<char, decltype(&std::free)> resolved(
        Calls().realpath(path.c_str(), nullptr), &std::free);
    if (!resolved) {
        ThrowErrno("realpath");
    }
    return resolved.get();
}

std::string FolderOf(const std::string& path) {
    std::string folder = std::filesystem::path(path).parent_path().string();
    return folder.empty() ? std::string(".") : folder;
}

std::string NameOf(const std::string& path) {
    return std::filesystem::path(path).filename().string();
}

WriteLease::WriteLease(int fd) {
    IgnoreLeaseBreaks();
    if (Calls().fcntl(fd, F_SETLEASE, F_WRLCK) == 0) {
        fd_ = fd;
        return;
    }
    // Another user's file, or a file system without leases, holds none; anything else, someone
    // else having the file open (EAGAIN) included, is the caller's to hear.
    if (errno != EACCES && errno != EPERM && errno != ENOLCK && !Unsupported(errno)) {
        ThrowErrno("lease");
    }
}

WriteLease::~WriteLease() {
    if (fd_ >= 0) {
        // Released with the descriptor's close at the latest.
        (void)Calls().fcntl(fd_, F_SETLEASE, F_UNLCK);
    }
}

bool WriteLease::Unbroken() const {
    return fd_ < 0 || Calls().fcntl(fd_, F_GETLEASE, 0) == F_WRLCK;
}

}  // namespace encryptor::posix_file
