// Carrying what belongs to a file besides its bytes over to a new file that takes its place or
// backs it up.
#pragma once

#include <sys/stat.h>

namespace encryptor::posix_file {

// Gives the file `to` the owner, permission bits, access list and extended attributes of the file
// `from`, whose status is `like`, never widening who may use it. The owner is kept where the
// system allows it; where it is not, the file belongs to the user, and it loses setuid and setgid,
// so that no one gains the user's privileges through it. File capabilities are never carried.
// Throws std::system_error when an access list or an attribute cannot be carried, except where
// the file system of `to` has no access lists and `from` has none beyond its permission bits.
void CarryMetadata(int from, const struct stat& like, int to);

}  // namespace encryptor::posix_file
