// The hidden files a command makes beside the file it rewrites, and removing those that a command
// killed meanwhile (SIGKILL, a power cut) left behind.
#pragma once

#include <string>
#include <string_view>

namespace encryptor::posix_file {

// A fresh hidden name for a file of this program's own: ".text-encryptor-", 16 random hexadecimal
// digits, ".tmp".
std::string RandomTemporaryName();

// Whether `name` has the form RandomTemporaryName gives.
bool IsTemporaryName(std::string_view name);

// Removes from the open folder `folder` (named `path`) every regular file of this user with a
// hidden name of ours. Only while the caller holds the folder's lock: then no command of ours is
// at work there, and every such file is one that a killed command left.
void RemoveLeftovers(int folder, const std::string& path);

}  // namespace encryptor::posix_file
