/*
 * Checks in turn what a second name requires; an unmet condition answers nothing, meaning a copy,
 * while a path that now leads to another file throws Changed.
 */
#include "SecondNameBackup.h"

#include <cerrno>

namespace encryptor {

std::optional<FileIdentity> LinkBackupWhereAllowed(const FileSystemObject& fso,
                                                   const std::string& path,
                                                   const std::string& backup,
                                                   const FileIdentity& file, bool replaced) {
    if (!replaced) {
        return std::nullopt;
    }
    const std::optional<FileFacts> facts = fso.FactsOf(path);
    if (!facts || facts->names != 1) {
        return std::nullopt;
    }
    if (facts->identity.device != file.device || facts->identity.inode != file.inode) {
        throw FileError(FileError::Operation::Changed, path, ESTALE);
    }
    if (facts->grantsPrivileges) {
        return std::nullopt;
    }
    const std::optional<FolderFacts> folder = fso.FolderFactsOf(backup);
    const std::uint32_t user = fso.User();
    // In a sticky folder owned by root, user 1000 passes with a file of their own, but a file
    // owned by 1001 is left to a copy.
    if (!folder || (folder->sticky && user != 0 && folder->owner != user && facts->owner != user)) {
        return std::nullopt;
    }
    return fso.LinkFile(path, backup, &file);
}

}  // namespace encryptor
