// An open folder: every name a command makes, moves or removes is reached through it, so that a
// folder renamed or replaced by a link while a command runs changes nothing of what it does.
#pragma once

#include <sys/stat.h>

#include <string>

#include "UniqueFd.h"

namespace encryptor::posix_file {

class Folder {
  public:
    // Opens the folder `path` (resolved): for reading where this user may, so that it can be
    // locked and synced, and otherwise only to reach the names in it (write and search
    // permission without read).
    explicit Folder(const std::string& path);

    int fd() const { return fd_.get(); }
    // The path it had when it was opened, for messages and for the state folder's lock names.
    const std::string& path() const { return path_; }
    const struct stat& status() const { return status_; }
    bool readable() const { return readable_; }
    bool SameAs(const Folder& other) const {
        return status_.st_dev == other.status_.st_dev && status_.st_ino == other.status_.st_ino;
    }
    // The path of a name in it, for messages.
    std::string PathOf(const std::string& name) const;

    // Puts its entries on disk. Where this user may not read it, the whole file system of the
    // open file `inside` is synced instead; without one (-1) that fails (EACCES).
    void Sync(int inside) const;

    // The folder lets this user add names but never remove or replace one (append-only).
    bool KeepsEveryName() const;

  private:
    std::string path_;
    UniqueFd fd_;
    struct stat status_ {};
    bool readable_ = false;
};

}  // namespace encryptor::posix_file
