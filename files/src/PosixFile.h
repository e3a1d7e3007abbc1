// Small POSIX building blocks of the file layer, every call through the table of SystemCalls.h.
// Every function throws std::system_error with the system's error code when the system refuses.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "UniqueFd.h"

namespace encryptor::posix_file {

[[noreturn]] void ThrowErrno(const char* what);
[[noreturn]] void ThrowError(int error, const char* what);

// Opens `name` in the open folder `folder` (AT_FDCWD for a path).
UniqueFd OpenAt(int folder, const std::string& name, int flags, mode_t mode = 0);

// Opens an existing regular file without blocking on a pipe or device that took its place;
// `flags` is O_RDONLY or O_RDWR, with O_NOFOLLOW where a link must not be followed, and nothing
// is truncated.
UniqueFd OpenRegularAt(int folder, const std::string& name, int flags, struct stat& status);

struct stat StatOf(int fd);
// What `name` in `folder` is (`flags` as fstatat's); nothing where no such name exists.
std::optional<struct stat> StatAt(int folder, const std::string& name, int flags);

// Writes all of `data` at `offset`.
void WriteAllAt(int fd, std::string_view data, std::uint64_t offset);

// Reads up to `size` bytes at `offset`; 0 means end of file.
std::size_t ReadSomeAt(int fd, char* buffer, std::size_t size, std::uint64_t offset);

// Hears how many bytes a copy has moved so far.
using CopyProgress = std::function<void(std::uint64_t copied)>;

// Copies `from` from its start to its end into `to`, putting it on its way to the disk as it
// goes (see WriteBehind); answers the bytes copied.
std::uint64_t CopyContent(int from, int to, const CopyProgress& progress = {});

void Sync(int fd);

// The path with every symbolic link resolved. A name holding a NUL byte names no file.
std::string ResolvedPath(const std::string& path);

// The folder part of a path ("." for a bare name) and the name within it.
std::string FolderOf(const std::string& path);
std::string NameOf(const std::string& path);

// Lets go of `fd`, the last reference to a file that has lost its last name. The system frees a
// file's blocks at its last close, which takes long for a large file (about a second for 2 GiB):
// neither the caller nor the end of this process waits for it. A process forked for the purpose
// holds the last reference and ends as soon as this process has let go of its own, the freeing
// its end's work. Where no process can be had, the descriptor closes here. A file system that
// keeps an open file's name hidden until its last close (FUSE) removes it then.
void LetGoOfFormerFile(UniqueFd fd);

// Early write-back of a file written from start to end: each part written is handed to the disk
// at once, and the writer waits for the disk only once more than a few pieces are still on their
// way. The written pages are put on disk while they are still in the cache, the cache never fills
// with them, and the final fsync finds little left to do.
class WriteBehind {
  public:
    // `fd` has received the bytes up to `end`.
    void Wrote(int fd, std::uint64_t end);

  private:
    std::uint64_t started_ = 0;  // bytes handed to the disk
    std::uint64_t waited_ = 0;   // bytes known to be on the disk
};

// A write lease on an open file (the file's owner, or a process with CAP_LEASE, may take one):
// while it is held, no other open file refers to the file, and whoever opens the file waits until
// the lease is released.
class WriteLease {
  public:
    // Throws std::system_error (EAGAIN) when someone else has the file open, as for any failure
    // but these: where no lease can be taken (another user's file, a file system without
    // leases), it holds none.
    explicit WriteLease(int fd);
    WriteLease(const WriteLease&) = delete;
    WriteLease& operator=(const WriteLease&) = delete;
    ~WriteLease();

    bool held() const { return fd_ >= 0; }
    // Nobody has opened the file since the lease was taken; always true where none is held.
    bool Unbroken() const;

  private:
    int fd_ = -1;  // -1 where no lease is held
};

// The system does not do this at all here (a file system without the feature), as opposed to
// refusing it this time.
bool Unsupported(int error);

}  // namespace encryptor::posix_file
