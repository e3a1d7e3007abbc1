// Turning a refusal of the system into the file layer's own error.
#pragma once

#include <string>
#include <system_error>

#include "platform/FileSystemObject.h"

namespace encryptor {

// Runs `step`; a std::system_error it throws becomes a FileError about `path`.
template <typename Step>
auto Attempt(FileError::Operation operation, const std::string& path, Step step) {
    try {
        return step();
    } catch (const std::system_error& e) {
        throw FileError(operation, path, e.code().value());
    }
}

}  // namespace encryptor
