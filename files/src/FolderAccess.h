// Who may pass through the folders on the way to a file.
#pragma once

#include <string>
#include <vector>

#include "files/TargetFile.h"

namespace encryptor::posix_file {

// Each folder from / down to `folder` (a resolved path, itself included), as its permission bits
// and access list let users search it.
std::vector<FolderAccess> AccessAlong(const std::string& folder);

}  // namespace encryptor::posix_file
