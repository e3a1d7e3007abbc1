// The user's own folder for what the program keeps between commands: locks of folders it may not
// read, and copies of files it rewrites in place.
#pragma once

#include <string>

namespace encryptor::posix_file {

// $XDG_STATE_HOME/text-encryptor, or ~/.local/state/text-encryptor, made where missing with no
// access for anyone else. Throws std::system_error where it cannot be had.
std::string StateFolder();

// Where StateFolder is, made or not; empty where neither variable is set.
std::string StateFolderPath();

}  // namespace encryptor::posix_file
