#include "PosixFile.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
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

// Early write-back is only a help: a file system or file that cannot do it goes without.
bool LacksWriteBack(int error) {
    return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP || error == ESPIPE;
}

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

bool LacksExchange(int error) {
    return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP;
}

void ThrowErrno(const char* what) {
    throw std::system_error(errno, std::generic_category(), what);
}

UniqueFd OpenRegular(const std::string& path, int flags, struct stat& status) {
    UniqueFd fd(Calls().open(path.c_str(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0));
    if (!fd) {
        ThrowErrno("open");
    }
    if (::fstat(fd.get(), &status) != 0) {
        ThrowErrno("fstat");
    }
    if (!S_ISREG(status.st_mode)) {
        errno = S_ISDIR(status.st_mode) ? EISDIR : EINVAL;
        ThrowErrno("open");
    }
    ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
    return fd;
}

void WriteAll(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t written = Calls().write(fd, data.data(), std::min(data.size(), kMaxTransfer));
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            ThrowErrno("write");
        }
        if (written == 0) {
            errno = ENOSPC;
            ThrowErrno("write");
        }
        data.remove_prefix(static_cast<std::size_t>(written));
    }
}

std::size_t ReadSome(int fd, char* buffer, std::size_t size) {
    for (;;) {
        const ssize_t got = Calls().read(fd, buffer, std::min(size, kMaxTransfer));
        if (got >= 0) {
            return static_cast<std::size_t>(got);
        }
        if (errno != EINTR) {
            ThrowErrno("read");
        }
    }
}

void CopyContent(int from, int to, const CopyProgress& progress) {
    WriteBehind writeBehind;
    std::uint64_t copied = 0;
    const auto moved = [&](std::size_t bytes) {
        copied += bytes;
        writeBehind.Wrote(to, copied);
        if (progress) {
            progress(copied);
        }
    };
    // The kernel copies without passing the bytes through this process where it can.
    for (;;) {
        const ssize_t got = Calls().copy_file_range(from, nullptr, to, nullptr, kCopyStep, 0);
        if (got == 0) {
            return;
        }
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            if (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP ||
                errno == EBADF) {
                break;
            }
            ThrowErrno("copy");
        }
        moved(static_cast<std::size_t>(got));
    }
    std::vector<char> buffer(kCopyBuffer);
    while (const std::size_t got = ReadSome(from, buffer.data(), buffer.size())) {
        WriteAll(to, std::string_view(buffer.data(), got));
        moved(got);
    }
}

void WriteBehind::Wrote(int fd, std::uint64_t end) {
    // A write-back error is reported once: to the first call that waits for it, not again to the
    // fsync after it. So every error here fails the write.
    const auto writeBack = [fd](std::uint64_t from, std::uint64_t to, unsigned flags) {
        if (Calls().sync_file_range(fd, static_cast<off_t>(from), static_cast<off_t>(to - from),
                                    flags) != 0 &&
            !LacksWriteBack(errno)) {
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

void CloseInBackground(UniqueFd fd) {
    // The close's result is not wanted: the file was put on disk before it lost its last name,
    // so a failing close loses nothing, and the command it served has reported already.
    try {
        std::thread([closing = std::move(fd)]() mutable { closing.reset(); }).detach();
    } catch (const std::system_error&) {
        // No thread to be had: the descriptor closes here, with the work that was not started.
    }
}

void Sync(int fd) {
    if (Calls().fsync(fd) != 0) {
        ThrowErrno("fsync");
    }
}

std::string ResolvedPath(const std::string& path) {
    const std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr),
                                                               &std::free);
    if (!resolved) {
        ThrowErrno("realpath");
    }
    return resolved.get();
}

std::string FolderOf(const std::string& path) {
    std::string folder = std::filesystem::path(path).parent_path().string();
    return folder.empty() ? std::string(".") : folder;
}

bool KeepsEveryName(const std::string& folder) {
    UniqueFd fd(Calls().open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC, 0));
    // A folder this user may not read cannot tell; any other failure is the system's.
    if (!fd && errno != EACCES) {
        ThrowErrno("open");
    }
    int flags = 0;
    return fd && ::ioctl(fd.get(), FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_APPEND_FL) != 0 &&
           ::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

bool SameFileAsBefore(const struct stat& now, const struct stat& before) {
    return now.st_dev == before.st_dev && now.st_ino == before.st_ino &&
           now.st_size == before.st_size && now.st_mtim.tv_sec == before.st_mtim.tv_sec &&
           now.st_mtim.tv_nsec == before.st_mtim.tv_nsec;
}

WriteLease::WriteLease(int fd) {
    IgnoreLeaseBreaks();
    if (::fcntl(fd, F_SETLEASE, F_WRLCK) == 0) {
        fd_ = fd;
    } else if (errno == EAGAIN) {
        ThrowErrno("lease");
    }
}

WriteLease::~WriteLease() {
    if (fd_ >= 0) {
        ::fcntl(fd_, F_SETLEASE, F_UNLCK);
    }
}

bool WriteLease::Unbroken() const {
    return fd_ < 0 || ::fcntl(fd_, F_GETLEASE) == F_WRLCK;
}

void SyncFolder(const std::string& folder, int inside) {
    UniqueFd entries(Calls().open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0));
    if (!entries) {
        if (errno != EACCES || inside < 0 || Calls().syncfs(inside) != 0) {
            ThrowErrno("fsync");
        }
        return;
    }
    if (Calls().fsync(entries.get()) != 0 && errno != EINVAL) {
        ThrowErrno("fsync");
    }
}

}  // namespace encryptor::posix_file
