// The file a command works on, established once under the command's lock: its name resolved,
// its folders open, the file itself open, and the facts that decide how it may be backed up and
// rewritten. Every later step reaches the file and its folders through this one object, so that
// whatever becomes of the names meanwhile, the file read, backed up and replaced is one and the
// same.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "files/FileSystemObject.h"

namespace encryptor {

// What the file is.
struct FileFacts {
    FileIdentity identity;
    std::uint64_t size = 0;
    // How many names (hard links) the file has.
    std::uint64_t names = 0;
    std::uint32_t owner = 0;
    std::uint32_t group = 0;
    // Setuid, setgid or a file capability.
    bool grantsPrivileges = false;
};

// Whose rights the command has: the effective user, and the groups the user is in.
struct UserFacts {
    std::uint32_t user = 0;
    std::uint32_t group = 0;
    std::vector<std::uint32_t> groups;
    bool InGroup(std::uint32_t g) const;
};

// What the file's folder and its file system offer for putting a new text in the file's place.
struct PlaceFacts {
    // A new file can be made beside the file.
    bool takesNewFiles = false;
    // A new file can take the file's name by steps that never replace what another program put
    // there meanwhile: an exchange of the two names, or a move of the file aside followed by a
    // link or a move that refuses to replace.
    bool swapsSafely = false;
    // The file system cannot tell by inode numbers and times that another program saved the file
    // (FUSE): the content is compared instead.
    bool weakIdentity = false;
};

// Who may pass through one folder on the way to a file (search it).
struct FolderAccess {
    std::uint32_t owner = 0;
    std::uint32_t group = 0;
    bool ownerMay = false;
    bool groupMay = false;  // the owning group's entry, masked where there is an access list
    bool othersMay = false;
    // The access list's named entries, each already masked.
    std::vector<std::pair<std::uint32_t, bool>> users;
    std::vector<std::pair<std::uint32_t, bool>> groups;
};

// What the backup's name is now, and the facts that decide how a backup may be made there.
struct BackupFacts {
    enum class Name {
        Absent,       // nothing has the name
        TheFile,      // it names the file itself (a second name, or the same name in other case)
        AnotherFile,  // another regular file, through links
        NotAFile,     // a folder, a pipe, a dangling link
    };
    Name name = Name::Absent;
    bool sameFileSystem = false;
    // The folder that would hold the backup.
    std::uint32_t folderOwner = 0;
    bool folderSticky = false;
    // Where the backup's folder is another than the file's: the folders from / down to each (the
    // file's last), for telling who could reach the one but not the other. Empty otherwise.
    std::vector<FolderAccess> fileWay;
    std::vector<FolderAccess> backupWay;
};

// A copy of the file's former text kept in the user's own state folder while the text is written
// over the file itself.
class RecoveryCopy {
  public:
    virtual ~RecoveryCopy() = default;
    virtual const std::string& path() const = 0;
    // Removes the copy, and puts its removal on disk; a copy that is no longer its own stays.
    virtual void Remove() = 0;
};

class TargetFile {
  public:
    virtual ~TargetFile() = default;

    // The name as it was given, for messages.
    virtual const std::string& name() const = 0;
    virtual const FileFacts& File() const = 0;
    virtual const UserFacts& User() const = 0;
    virtual const PlaceFacts& Place() const = 0;
    // `backup` is a name beside the given one (in its folder).
    virtual BackupFacts BackupFactsOf(const std::string& backup) const = 0;

    // Gives the file the further name `backup` (beside the given name), with its bytes on disk
    // before the name is, and the name on disk when this returns. Never replaces anything (Link,
    // EEXIST). Answers the new name's identity, or nothing, changing nothing, where the system
    // makes no link there (another file system, one without hard links, a limit, a permission).
    virtual std::optional<FileIdentity> LinkAs(const std::string& backup) = 0;
    // Copies the file to `backup` as FileSystemObject::CopyFile does, from the open file itself;
    // a stop requested ends it (Cancelled).
    virtual FileIdentity CopyAs(const std::string& backup, const std::stop_token& stop) = 0;
    // Removes the name `backup` while it still names the file `made`.
    virtual void RemoveIfStill(const std::string& backup, const FileIdentity& made) = 0;
    // Keeps a copy of the file's former text in the user's state folder, on disk when this
    // returns (RecoveryCopy).
    virtual std::unique_ptr<RecoveryCopy> KeepRecoveryCopy() = 0;

    // The text is to be written over the file itself, not into a new file that takes its place.
    virtual void WriteOverItself() = 0;
};

}  // namespace encryptor
