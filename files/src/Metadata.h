// Carrying what belongs to a file besides its bytes over to a new file that takes its place or
// backs it up.
#pragma once

#include <sys/stat.h>

namespace encryptor::posix_file {

// What a new file must keep of the file it stands for.
enum class Ownership {
    // Its owner and its group, or the carry fails (EPERM): the new file takes the file's place,
    // and access must not move to anyone else.
    Exactly,
    // Where they are kept; where the group cannot be, the new file's group has no rights at all,
    // and where either cannot be, it loses setuid and setgid: no one gains access through it.
    WhereAllowed,
};

// Gives the file `to` the owner, group, permission bits, access list and extended attributes of
// the file `from`, whose status is `like`, as `ownership` says; never widening who may use it.
// File capabilities are never carried. Throws std::system_error when an access list or an
// attribute cannot be carried, except where the file system of `to` has no access lists and
// `from` has none beyond its permission bits.
void CarryMetadata(int from, const struct stat& like, int to, Ownership ownership);

}  // namespace encryptor::posix_file
