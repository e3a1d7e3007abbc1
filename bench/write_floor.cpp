// write-floor SOURCE FILE
//
// The floor that the command comparison measures the commands against: the bytes of SOURCE put
// in place of FILE once, as safely as the commands put their text in place, and timed inside this
// process the way command-bench times the click. Prints the seconds to standard output; exits 1
// with a message on any failure, FILE then as it was.
//
// Timed: a new file beside FILE, SOURCE copied into it in pieces of 1 MiB, each handed to the
// disk at once with at most 16 MiB not yet on it (the commands' early write-back), the new file
// synced, renamed over FILE, and the folder synced. FILE is opened before
// the timing and closed after it, as the program keeps the former file open and closes it off the
// click's path: the file system's freeing of the former file's blocks is left out of both.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Pieces of 1 MiB, the file layer's copy buffer: on some machines a write of 2 MiB or more into
// the page cache costs several times what the same bytes cost in smaller writes.
constexpr std::size_t kPiece = std::size_t{1} << 20;
constexpr off_t kWriteBehind = off_t{16} << 20;

[[noreturn]] void Fail(const std::string& what) {
    std::fprintf(stderr, "write-floor: %s: %s\n", what.c_str(), std::strerror(errno));
    std::exit(1);
}

std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// Writes all `size` bytes at `data`; false with errno on a failure.
bool WriteAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

// Hands the bytes from `from` to `to` of `fd` to the disk, and with `wait` waits for them; false
// with errno on a failure. A file system that cannot goes without.
bool WriteBack(int fd, off_t from, off_t to, bool wait) {
    const unsigned flags =
        wait ? SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER
             : SYNC_FILE_RANGE_WRITE;
    return ::sync_file_range(fd, from, to - from, flags) == 0 || errno == EINVAL ||
           errno == ENOSYS || errno == EOPNOTSUPP;
}

// Copies `source` into `target` and syncs it; false with errno on a failure. Each piece is handed
// to the disk as soon as it is written, and at most kWriteBehind bytes are not yet waited for,
// as the commands write: the final sync then has little left.
bool CopySynced(int source, int target, std::vector<char>& piece) {
    off_t written = 0;
    off_t waited = 0;
    for (;;) {
        const ssize_t got = ::read(source, piece.data(), piece.size());
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        if (got == 0) {
            return ::fsync(target) == 0;
        }
        if (!WriteAll(target, piece.data(), static_cast<std::size_t>(got)) ||
            !WriteBack(target, written, written + got, false)) {
            return false;
        }
        written += got;
        if (written - waited > kWriteBehind) {
            if (!WriteBack(target, waited, written - kWriteBehind, true)) {
                return false;
            }
            waited = written - kWriteBehind;
        }
    }
}

}  // namespace

int main(int argc, char* argv[]) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: write-floor SOURCE FILE\n");
        return 2;
    }
    const std::string sourcePath = argv[1];
    const std::string filePath = argv[2];
    const std::string newPath = filePath + ".floor-new";
    const int former = ::open(filePath.c_str(), O_RDONLY | O_CLOEXEC);
    if (former < 0) {
        Fail(filePath);
    }
    const int source = ::open(sourcePath.c_str(), O_RDONLY | O_CLOEXEC);
    if (source < 0) {
        Fail(sourcePath);
    }
    std::vector<char> piece(kPiece);

    const auto start = std::chrono::steady_clock::now();
    const int target = ::open(newPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (target < 0) {
        Fail(newPath);
    }
    if (!CopySynced(source, target, piece) || ::close(target) != 0) {
        const int error = errno;
        ::unlink(newPath.c_str());
        errno = error;
        Fail("writing " + newPath);
    }
    if (::rename(newPath.c_str(), filePath.c_str()) != 0) {
        const int error = errno;
        ::unlink(newPath.c_str());
        errno = error;
        Fail("renaming " + newPath);
    }
    const int folder = ::open(FolderOf(filePath).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0 || ::fsync(folder) != 0) {
        Fail("syncing the folder of " + filePath);
    }
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;

    ::close(folder);
    ::close(source);
    ::close(former);
    std::printf("%.6f\n", took.count());
    return 0;
}
