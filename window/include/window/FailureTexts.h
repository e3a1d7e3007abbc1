// What the window tells the user when a command fails after its checks.
#pragma once

#include <QString>

#include <exception>

namespace encryptor {

// The message for a failure that a command raised: what failed, on which file, and why.
QString DescribeFailure(const std::exception& error);

// The failure came after the file had been given its new text: the file is not as it was.
bool CameAfterReplacement(const std::exception& error);

}  // namespace encryptor
