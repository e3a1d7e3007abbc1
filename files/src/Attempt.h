// Turning a refusal of the system into the file layer's own error.
#pragma once

#include <cerrno>
#include <string>
#include <system_error>

#include "PosixFile.h"
#include "files/FileSystemObject.h"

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

// A file in a folder that never lets a name go cannot be replaced, and nothing made next to it
// could be removed again: such a file is refused before anything is made (the rename it needs is
// not permitted). `target` is the file with links resolved.
inline void RefuseFolderThatKeepsEveryName(const std::string& path, const std::string& target) {
    if (Attempt(FileError::Operation::Open, path,
                [&] { return posix_file::KeepsEveryName(posix_file::FolderOf(target)); })) {
        throw FileError(FileError::Operation::FolderKeepsNames, path, EPERM);
    }
}

}  // namespace encryptor
