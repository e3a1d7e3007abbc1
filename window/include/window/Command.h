// The indices of the window's button array, which are also its command identifiers.
#pragma once

#include <cstdint>

namespace encryptor {

enum Command : std::int16_t { kEncrypt = 0, kBrowse = 1, kDecrypt = 2, kExit = 3 };

}  // namespace encryptor
