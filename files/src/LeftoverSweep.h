// The hidden names a command gives its own files beside the file it works on, and removing those
// that a command killed meanwhile (SIGKILL, a power cut) left behind.
//
// Each has a fixed form, one per user and role: ".text-encryptor-UID-ROLE.tmp". A command holds
// its folder's lock while such a name exists, so no two commands of one user need the same one
// at once, and the next command finds a leftover by looking its names up, without reading the
// folder. Where a fixed name is taken all the same (a leftover that could not be removed, or a
// file system without locks), a random one of the same role is used: ".text-encryptor-UID-ROLE-
// HEX.tmp".
//
// The swap name (".text-encryptor-UID-swap", without ".tmp") is where the new file and the file
// it displaces trade places. It may hold another program's save for a moment, so a leftover of it
// is removed only where it is a further name of a file that keeps another name.
#pragma once

#include <string>

namespace encryptor::posix_file {

class Folder;

enum class HiddenRole {
    New,    // a new file of a rewrite, where the file system has no unnamed files
    Copy,   // a copy being made (a backup, a recovery copy), likewise
    Probe,  // files of the probe of what a file system offers
    Swap,   // the new file and the displaced one trading places
};

// The fixed hidden name of `role` for this user; `second` tells a second probe file.
std::string HiddenName(HiddenRole role, bool second = false);
// A random one of the same role, for when the fixed one is taken.
std::string RandomHiddenName(HiddenRole role);

// Removes this user's leftovers from `folder`, looked up by name. Only while the caller holds
// the folder's lock: then no command of this user is at work there, and every such file is one
// that a killed command left. One that cannot be removed now is left for the next command.
void RemoveLeftovers(const Folder& folder);

}  // namespace encryptor::posix_file
