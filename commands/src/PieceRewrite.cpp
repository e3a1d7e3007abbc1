/*
 * Opens a path for reading and compares the device and inode of the opened stream with those
 * expected, so a file swapped in meanwhile is reported as Changed.
 */
#include "PieceRewrite.h"

#include <cerrno>

namespace encryptor {

std::unique_ptr<TextStream> OpenToRead(const FileSystemObject& fso, const std::string& path,
                                       const FileIdentity& file) {
    std::unique_ptr<TextStream> read = fso.OpenTextFile(path, IOMode::ForReading);
    const FileIdentity opened = read->Identity();
    if (opened.device != file.device || opened.inode != file.inode) {
        throw FileError(FileError::Operation::Changed, path, ESTALE);
    }
    return read;
}

}  // namespace encryptor
