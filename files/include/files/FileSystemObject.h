// The file layer the commands work through: testing for, copying, reading and rewriting files.
//
// File names are native paths (bytes, in the file system's own encoding). Every failure throws
// FileError, which says what failed, on which file, and the system's reason.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace encryptor {

class FileSystemObject;

class FileError : public std::runtime_error {
  public:
    // Changed: another program changed or replaced the file while it was being rewritten.
    // InUse: another program has the file open, so it is not replaced behind that program's back.
    // Busy: another command works in the file's folder and did not end within a few seconds.
    // BackupIsFile: the backup's name is the file itself, or another name of it.
    // Exposed: a backup beside the given name would let in users that the file's own folder
    // keeps out.
    // Link: the backup could not be made as a second name of the file.
    // FolderKeepsNames: the file's folder never lets a name go (append-only), so the file cannot
    // be replaced there.
    // RecoveryCopy: no copy of the file could be kept in the user's state folder path(), so it
    // is not written over.
    // After the file was replaced (kept() is New): Unconfirmed, the new text may not be on disk
    // yet; SetAside, another program's save of the file now has the name path(); Delete, the
    // former file's hidden name path() stayed.
    // While the text was written over the file itself (kept() is Partly): Recovery, the former
    // text is in the copy path(), and error() is the reason the write failed.
    enum class Operation {
        Copy,
        Link,
        Open,
        Read,
        Write,
        Close,
        Delete,
        Changed,
        InUse,
        Busy,
        BackupIsFile,
        Exposed,
        FolderKeepsNames,
        Unconfirmed,
        SetAside,
        Recovery,
        RecoveryCopy
    };
    // What the file holds after the failure: its former text, its new text, or part of each.
    enum class Kept { Former, New, Partly };

    FileError(Operation operation, std::string path, int error, Kept kept = Kept::Former);

    Operation operation() const { return operation_; }
    Kept kept() const { return kept_; }
    const std::string& path() const { return path_; }
    // The errno value the system gave.
    int error() const { return error_; }

  private:
    Operation operation_;
    std::string path_;
    int error_;
    Kept kept_;
};

// What tells one file from another, whatever its name.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
};

// The facts of a regular file that decide how it may be backed up.
struct FileFacts {
    encryptor::FileIdentity identity;
    // How many names (hard links) the file has.
    std::uint64_t names = 0;
    std::uint32_t owner = 0;
    // Setuid, setgid or a file capability.
    bool grantsPrivileges = false;
};

// The facts of a folder that decide who may remove a name from it.
struct FolderFacts {
    std::uint32_t owner = 0;
    // Only the owner of a name's file or of the folder may remove the name.
    bool sticky = false;
};

// An advisory lock for the commands on a file, held for as long as this object lives (see
// LockFile).
class FileLock {
  public:
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    ~FileLock();

  private:
    friend class FileSystemObject;
    FileLock() = default;

    // The locked open files: the file's folder, and the folder of the name given where a link
    // leads elsewhere.
    std::vector<int> fds_;
};

class LineReader;
class Rewriter;

enum class IOMode { ForReading = 1, ForWriting = 2 };

// A file opened for reading, or for rewriting.
//
// Rewriting never touches the file until Close: the new text goes to a new file in the same
// folder, which Close puts on disk and then exchanges for the file in one step, with the file's
// owner where it can be kept, permission bits, access list and attributes. A stream dropped
// without Close leaves the file as it was. A symbolic link is followed, so its target is
// rewritten and the link stays. Only where the folder refuses new files is the complete text
// written over the file itself. A file that another program changes or replaces after it was
// opened for rewriting is left to that program: the rewrite fails (Changed) and the file is as it
// was. So is a file that another program has open (InUse), where the system can tell. A folder
// that never lets a name go (append-only) refuses the rewrite when it is opened (Close, EPERM).
class TextStream {
  public:
    ~TextStream();

    // Reading.
    bool AtEndOfStream();
    // The next line without its line end: a line feed, or a carriage return and a line feed. A
    // carriage return followed by anything else stays in the line. The view is valid until the
    // next call on this stream.
    std::string_view ReadLine();
    // The rest of the file, byte for byte.
    std::string ReadAll();
    // Replaces `piece` with the next `count` bytes of the file, fewer only at its end (so an
    // empty piece means the end). A piece of the same size as the last one needs no new room.
    void Read(std::string& piece, std::size_t count);
    // The file's size when it was opened.
    std::size_t Size() const;
    // The file that was opened, whatever has become of its name since.
    encryptor::FileIdentity Identity() const;

    // Rewriting. The text may be written in pieces, each one put on its way to the disk at once.
    void Write(std::string_view text);
    // True where the folder refuses new files, so that the text is written over the file itself
    // as it comes: bytes written then replace bytes of the file that may not have been read yet.
    bool WritesInPlace() const;

    // Ends reading, or completes the rewrite.
    void Close();

  private:
    friend class FileSystemObject;
    explicit TextStream(std::unique_ptr<encryptor::LineReader> reader);
    explicit TextStream(std::unique_ptr<encryptor::Rewriter> rewriter);

    encryptor::LineReader& Reader();
    encryptor::Rewriter& Writer();

    // One of the two, by the mode the stream was opened in.
    std::unique_ptr<encryptor::LineReader> reader_;
    std::unique_ptr<encryptor::Rewriter> rewriter_;
};

class FileSystemObject {
  public:
    // True for an existing regular file, through symbolic links; false for anything else, a
    // folder, a pipe or a device included.
    bool FileExists(const std::string& name) const;

    // The size of an existing regular file, through symbolic links; 0 for anything else.
    std::uint64_t FileSize(const std::string& name) const;

    // Which file has the name now, through symbolic links; nothing where no file has it.
    std::optional<encryptor::FileIdentity> IdentityOf(const std::string& name) const;

    // Fails (Exposed) where a backup named `backup` would let someone read the file `name` whom
    // the file's own folders keep out: the name is a link from a folder others may enter to a
    // file in one they may not.
    void RefuseExposingBackup(const std::string& name, const std::string& backup) const;

    // Copies `source` to `destination`, bytes, owner where it can be kept, permission bits,
    // access list and attributes (as a rewrite keeps them), never replacing anything: when
    // `destination` exists the copy fails (EEXIST). The copy is on disk, whole, before this
    // returns; the answer tells the copy from any file that later takes its name. `copied`, when
    // given, hears how many bytes have been copied as the copy goes on. With `of`, the copy
    // fails (Changed) unless `source` is that file.
    encryptor::FileIdentity CopyFile(const std::string& source, const std::string& destination,
                                     const std::function<void(std::uint64_t copied)>& copied = {},
                                     const encryptor::FileIdentity* of = nullptr) const;

    // Gives the file `source` (through symbolic links) the further name `destination`, on disk
    // when this returns, never replacing anything: when `destination` exists it fails (Link,
    // EEXIST), as it does where the disk fails. Answers the file's identity, or nothing, changing
    // nothing, where the system makes no link there (another file system, one without hard links,
    // a limit, a permission). With `of`, it fails (Changed), leaving no new name, unless the file
    // that gets the name is that file.
    std::optional<encryptor::FileIdentity> LinkFile(
        const std::string& source, const std::string& destination,
        const encryptor::FileIdentity* of = nullptr) const;

    // What an existing regular file is, through symbolic links; nothing for anything else.
    std::optional<encryptor::FileFacts> FactsOf(const std::string& name) const;
    // The folder that holds the name `name`; nothing where it cannot be looked at.
    std::optional<encryptor::FolderFacts> FolderFactsOf(const std::string& name) const;
    // The user whose rights the commands have (the effective user).
    std::uint32_t User() const;

    // A copy of the file `name`, which must be the file `of`, in the user's own state folder
    // ($XDG_STATE_HOME/text-encryptor or ~/.local/state/text-encryptor, mode 0700), on disk when
    // this returns: where text is written over the file itself, the former text survives a
    // failure or a power cut there. Answers the copy's name and identity.
    std::pair<std::string, encryptor::FileIdentity> KeepRecoveryCopy(
        const std::string& name, const encryptor::FileIdentity& of) const;

    // Removes a file; a name that is already gone counts as removed.
    void DeleteFile(const std::string& name) const;
    // Removes the file `name` only while it is still the file `made`.
    void DeleteFile(const std::string& name, const encryptor::FileIdentity& made) const;

    // Waits until no other command, of this process or another, works on the file (through
    // symbolic links), and keeps others waiting until the lock is dropped: an advisory lock
    // (flock) on the file's folder, and on the folder of `name` where that is another, so
    // commands on other files of those folders wait too. The wait is a few seconds at most: a
    // command that takes longer, or anyone else holding the folder, makes it fail (Busy); a stop
    // requested through `stop` ends it (encryptor::Cancelled). In a folder this user may write
    // but not read, the lock is one of this user's own, in the user's state folder. Once locked,
    // hidden files that a killed command of this user left in those folders are removed. A
    // folder that never lets a name go refuses it as a rewrite would (Close, EPERM), before
    // anything is made there.
    std::unique_ptr<encryptor::FileLock> LockFile(const std::string& name,
                                                  std::stop_token stop = {}) const;

    // Opens an existing file for reading or for rewriting.
    std::unique_ptr<TextStream> OpenTextFile(const std::string& name, IOMode mode) const;
};

}  // namespace encryptor
