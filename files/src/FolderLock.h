// The lock that keeps two commands, of this process or another, from working in one folder at
// once: an advisory lock (flock) on each folder a command works in.
#pragma once

#include <chrono>
#include <stop_token>
#include <string>
#include <vector>

#include "UniqueFd.h"

namespace encryptor::posix_file {

class Folder;

class FolderLock {
  public:
    // Waits until no other command works in any of `folders`, and keeps others waiting for as long
    // as this object and the folders' own descriptors live: the lock on a folder goes with its
    // descriptor's close. The wait is `wait` at most: a command
    // that takes longer, or anyone else holding a folder, makes it fail (Busy, about `name`); a
    // stop requested through `stop` ends it (Cancelled). In a folder this user may write but not
    // read, the lock is one of this user's own, in the user's state folder. Once locked, what a
    // killed command of this user left in those folders is removed (LeftoverSweep.h).
    FolderLock(const std::vector<const Folder*>& folders, std::chrono::milliseconds wait,
               const std::stop_token& stop, const std::string& name);
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

  private:
    std::vector<UniqueFd> own_;  // the user's own lock files
};

}  // namespace encryptor::posix_file
