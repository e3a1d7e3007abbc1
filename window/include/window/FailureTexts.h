// What the window tells the user when a command fails after its checks.
#pragma once

#include <QString>

#include <exception>

namespace encryptor {

// The message for a failure that a command raised: what failed, on which file, and why.
QString DescribeFailure(const std::exception& error);

// The whole message of a failed encrypt (`encrypting`) or decrypt of the file shown as `name`:
// first what became of the file, then DescribeFailure.
QString FailureMessage(bool encrypting, const QString& name, const std::exception& error);

}  // namespace encryptor
