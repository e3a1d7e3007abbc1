// The system's reason for a failure, in Chinese whatever the user's locale.
#pragma once

#include <string>

namespace encryptor {

// The Chinese text for an errno value, in UTF-8. An error without one is named by its symbol
// ("EPROTO"), or by its number where the system has no name for it.
std::string SystemReason(int error);

}  // namespace encryptor
