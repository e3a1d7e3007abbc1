// The file layer the commands work through: testing for, copying, reading and rewriting files.
//
// File names are native paths (bytes, in the file system's own encoding). Every failure throws
// FileError, which says what failed, on which file, and the system's reason.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <string_view>

namespace encryptor {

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
    // CannotRewrite: nothing on the file's file system tells whether another program writes the
    // file while its text is written over it (no exchange of names, no links, no leases).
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
        RecoveryCopy,
        CannotRewrite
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
    bool operator==(const FileIdentity&) const = default;
};

class TargetFile;
class EstablishedFile;
class Reader;

enum class IOMode { ForReading = 1, ForWriting = 2 };

// A file opened for reading, or for rewriting.
//
// Opened for rewriting, it is the file a command works on (TargetFile.h), under the command's
// lock, and rewriting never touches the file until Close: the new text goes to a new file in the
// same folder, which Close puts on disk and then in the file's place, with the file's owner,
// group, permission bits, access list and attributes as they are then; or, where the command
// chooses it (TargetFile::WriteOverItself), over the file itself at Close, once the whole text is
// known and the space for it is claimed. A stream dropped without Close leaves the file as it
// was. A symbolic link is followed, so its target is rewritten and the link stays. A file that
// another program changes or replaces after it was opened is left to that program: the rewrite
// fails (Changed) and the file is as it was; so is a file that another program has open (InUse),
// where the system can tell.
class TextStream {
  public:
    ~TextStream();

    // Replaces `piece` with the next `count` bytes of the file, fewer only at its end (so that a
    // piece shorter than asked for is the last). The file is read to exactly the size it had when
    // it was opened: one that grows or shrinks meanwhile fails (Changed), and one whose file
    // system ends it early fails (Read, EIO). A piece of the same size as the last one needs no
    // new room.
    void Read(std::string& piece, std::size_t count);
    // The rest of the file.
    std::string ReadAll();
    // The file's size when it was opened.
    std::size_t Size() const;
    // The file that was opened, whatever has become of its name since.
    FileIdentity Identity() const;

    // Rewriting. The text may be written in pieces, each one put on its way to the disk at once.
    void Write(std::string_view text);
    // True where the text goes over the file itself, at Close.
    bool WritesInPlace() const;
    // The file a rewrite works on.
    TargetFile& Target();

    // Ends reading, or completes the rewrite.
    void Close();

  private:
    friend class FileSystemObject;
    explicit TextStream(std::unique_ptr<encryptor::Reader> reader);
    explicit TextStream(std::unique_ptr<encryptor::EstablishedFile> target);

    encryptor::EstablishedFile& Writer();

    // One of the two, by the mode the stream was opened in.
    std::unique_ptr<encryptor::Reader> reader_;
    std::unique_ptr<encryptor::EstablishedFile> target_;
};

class FileSystemObject {
  public:
    // How long a command waits for another one working in the same folder.
    static constexpr std::chrono::milliseconds kLockWait{3000};

    explicit FileSystemObject(std::chrono::milliseconds lockWait = kLockWait)
        : lockWait_(lockWait) {}

    // True for an existing regular file, through symbolic links; false for anything else, a
    // folder, a pipe or a device included, and for a name holding a NUL byte.
    bool FileExists(const std::string& name) const;

    // Copies `source` to `destination`: bytes, owner and group where they can be kept (else no
    // one gains access through the copy: see TargetFile.h), permission bits, access list and
    // attributes, never replacing anything: when `destination` exists the copy fails (EEXIST).
    // The copy is on disk, whole, before this returns; the answer tells the copy from any file
    // that later takes its name.
    FileIdentity CopyFile(const std::string& source, const std::string& destination) const;

    // Opens an existing file for reading or for rewriting. For rewriting, it first waits until no
    // other command, of this process or another, works in the file's folder (through symbolic
    // links) or in the folder of `name`, and keeps others waiting until the stream is dropped:
    // an advisory lock on those folders. The wait is a few seconds at most: a command that takes
    // longer, or anyone else holding the folder, makes it fail (Busy); a stop requested through
    // `stop` ends it (encryptor::Cancelled). In a folder this user may write but not read, the
    // lock is one of this user's own, in the user's state folder. Once locked, hidden files that a
    // killed command of this user left in those folders are removed. A folder that never lets a
    // name go refuses the rewrite (FolderKeepsNames), before anything is made there.
    std::unique_ptr<TextStream> OpenTextFile(const std::string& name, IOMode mode,
                                             std::stop_token stop = {}) const;

  private:
    std::chrono::milliseconds lockWait_;
};

}  // namespace encryptor
