// Small POSIX building blocks of the file layer. Every function throws std::system_error with the
// system's error code when the system refuses.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>

#include "UniqueFd.h"

namespace encryptor::posix_file {

[[noreturn]] void ThrowErrno(const char* what);

// Opens an existing regular file without blocking on a pipe or device that took its place.
// `flags` is O_RDONLY or O_WRONLY; nothing is truncated.
UniqueFd OpenRegular(const std::string& path, int flags, struct stat& status);

// Writes all of `data` at the file's offset.
void WriteAll(int fd, std::string_view data);

// Reads up to `size` bytes; 0 means end of file.
std::size_t ReadSome(int fd, char* buffer, std::size_t size);

// Hears how many bytes a copy has moved so far.
using CopyProgress = std::function<void(std::uint64_t copied)>;

// Copies the rest of `from` into `to`, putting it on disk as it goes (see WriteBehind).
void CopyContent(int from, int to, const CopyProgress& progress = {});

void Sync(int fd);

// The path with every symbolic link resolved.
std::string ResolvedPath(const std::string& path);

// Puts a folder's entries on disk. Where this user may not open the folder (write and search
// but no read permission), the whole file system of `inside`, an open file in that folder, is
// synced instead; without one (-1) that fails (EACCES).
void SyncFolder(const std::string& folder, int inside);

// Closes `fd` on a thread of its own. Where it is the last reference to a file that has lost its
// last name, the system frees the file's blocks during the close, which can take long for a
// large file. The caller does not wait for it; the end of the process does, where the close is
// still going on, and closes the descriptor itself where the thread has not yet begun, so that a
// file system that keeps an open file's name hidden until its last close (FUSE) removes it then.
void CloseInBackground(UniqueFd fd);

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

// The folder part of a path ("." for a bare name).
std::string FolderOf(const std::string& path);

// The folder lets this user add names but never remove or replace one (append-only).
bool KeepsEveryName(const std::string& folder);

// The file system cannot rename with flags (exchange two names, or refuse to replace one).
bool LacksExchange(int error);

// The same file, as it was: device, inode, size and time of the last change of its bytes.
bool SameFileAsBefore(const struct stat& now, const struct stat& before);

// A write lease on an open file (the file's owner, or a process with CAP_LEASE, may take one):
// while it is held, no other open file refers to the file, and whoever opens the file waits until
// the lease is released.
class WriteLease {
  public:
    // Throws std::system_error (EAGAIN) when someone else has the file open. Where no lease can be
    // taken (another user's file, a file system without leases), it holds none.
    explicit WriteLease(int fd);
    WriteLease(const WriteLease&) = delete;
    WriteLease& operator=(const WriteLease&) = delete;
    ~WriteLease();

    // Nobody has opened the file since the lease was taken; always true where none is held.
    bool Unbroken() const;

  private:
    int fd_ = -1;  // -1 where no lease is held
};

}  // namespace encryptor::posix_file
