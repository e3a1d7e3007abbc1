// Small POSIX building blocks of the file layer. Every function throws std::system_error with the
// system's error code when the system refuses.
#pragma once

#include <sys/stat.h>

#include <string>
#include <string_view>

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

// Copies the rest of `from` into `to`.
void CopyContent(int from, int to);

void Sync(int fd);

// The folder part of a path ("." for a bare name).
std::string FolderOf(const std::string& path);

// A file being written in a folder, given a name only once it is complete. Until then it has no
// name where the file system allows that, so a process killed meanwhile leaves nothing behind.
// Dropping it without publishing discards it.
class NewFile {
  public:
    explicit NewFile(const std::string& folder);
    NewFile(const NewFile&) = delete;
    NewFile& operator=(const NewFile&) = delete;
    ~NewFile();

    int fd() const { return fd_.get(); }

    // Gives the file permission bits and, where allowed, the owner of `like`, and puts it on disk.
    void Finish(const struct stat& like);

    // Gives the file the name `path` unless something already has that name (EEXIST).
    void LinkNew(const std::string& path);

    // Gives the file the name `path` in one step, replacing what had that name.
    void Replace(const std::string& path);

  private:
    void LinkUnder(const std::string& path);
    void SyncFolder();

    std::string folder_;
    UniqueFd fd_;
    std::string tempPath_;  // only where the file system has no unnamed files
    bool published_ = false;
};

}  // namespace encryptor::posix_file
