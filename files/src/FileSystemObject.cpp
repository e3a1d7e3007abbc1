#include "files/FileSystemObject.h"

#include <fcntl.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include "Attempt.h"
#include "LeftoverSweep.h"
#include "LineReader.h"
#include "NewFile.h"
#include "PosixFile.h"
#include "Rewriter.h"
#include "StateFolder.h"
#include "files/SystemCalls.h"

namespace encryptor {

namespace {

// The error's name, not its description: strerror is not safe on the command's thread, and the
// window words the reason itself.
std::string ErrorName(int error) {
    const char* name = ::strerrorname_np(error);
    return name ? name : "errno " + std::to_string(error);
}

}  // namespace

FileError::FileError(Operation operation, std::string path, int error, Kept kept)
    : std::runtime_error(path + ": " + ErrorName(error)),
      operation_(operation),
      path_(std::move(path)),
      error_(error),
      kept_(kept) {}

TextStream::TextStream(std::unique_ptr<encryptor::LineReader> reader)
    : reader_(std::move(reader)) {}

TextStream::TextStream(std::unique_ptr<encryptor::Rewriter> rewriter)
    : rewriter_(std::move(rewriter)) {}

TextStream::~TextStream() = default;

encryptor::LineReader& TextStream::Reader() {
    if (!reader_) {
        throw std::logic_error("stream not open for reading");
    }
    return *reader_;
}

encryptor::Rewriter& TextStream::Writer() {
    if (!rewriter_) {
        throw std::logic_error("stream not open for writing");
    }
    return *rewriter_;
}

bool TextStream::AtEndOfStream() {
    return Reader().AtEnd();
}

std::string_view TextStream::ReadLine() {
    return Reader().ReadLine();
}

std::string TextStream::ReadAll() {
    return Reader().ReadAll();
}

void TextStream::Read(std::string& piece, std::size_t count) {
    Reader().Read(piece, count);
}

std::size_t TextStream::Size() const {
    return reader_ ? reader_->Size() : rewriter_ ? rewriter_->Size() : 0;
}

void TextStream::Write(std::string_view text) {
    Writer().Write(text);
}

encryptor::FileIdentity TextStream::Identity() const {
    return reader_     ? reader_->Identity()
           : rewriter_ ? rewriter_->Identity()
                       : encryptor::FileIdentity{};
}

bool TextStream::WritesInPlace() const {
    return rewriter_ && rewriter_->InPlace();
}

void TextStream::Close() {
    // A closed stream takes no further calls.
    if (reader_) {
        reader_->Close();
        reader_.reset();
    } else if (rewriter_) {
        rewriter_->Close();
        rewriter_.reset();
    }
}

bool FileSystemObject::FileExists(const std::string& name) const {
    struct stat status {};
    return !name.empty() && ::stat(name.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

std::uint64_t FileSystemObject::FileSize(const std::string& name) const {
    struct stat status {};
    const bool file =
        !name.empty() && ::stat(name.c_str(), &status) == 0 && S_ISREG(status.st_mode);
    return file ? static_cast<std::uint64_t>(status.st_size) : 0;
}

namespace {

bool Same(const struct stat& status, const encryptor::FileIdentity& identity) {
    return status.st_dev == identity.device && status.st_ino == identity.inode;
}

}  // namespace

std::optional<encryptor::FileIdentity> FileSystemObject::IdentityOf(const std::string& name) const {
    struct stat status {};
    if (name.empty() || ::stat(name.c_str(), &status) != 0) {
        return std::nullopt;
    }
    return encryptor::FileIdentity{status.st_dev, status.st_ino};
}

void FileSystemObject::RefuseExposingBackup(const std::string& name,
                                            const std::string& backup) const {
    const auto [target, backupFolder] = Attempt(FileError::Operation::Open, name, [&] {
        return std::pair(posix_file::ResolvedPath(name),
                         posix_file::ResolvedPath(posix_file::FolderOf(backup)));
    });
    // The folders that lead to the file but not to the backup: if one of them keeps others out,
    // a backup that others may reach would let them in.
    for (std::string folder = posix_file::FolderOf(target);
         folder != "/" && folder != backupFolder && !backupFolder.starts_with(folder + "/");
         folder = posix_file::FolderOf(folder)) {
        struct stat status {};
        if (::stat(folder.c_str(), &status) != 0) {
            throw FileError(FileError::Operation::Open, name, errno);
        }
        if ((status.st_mode & S_IXOTH) == 0) {
            throw FileError(FileError::Operation::Exposed, backup, EACCES);
        }
    }
}

encryptor::FileIdentity FileSystemObject::CopyFile(const std::string& source,
                                                   const std::string& destination,
                                                   const std::function<void(std::uint64_t)>& copied,
                                                   const encryptor::FileIdentity* of) const {
    struct stat status {};
    // A source that cannot be opened is reported as such, not as a failed copy.
    const encryptor::UniqueFd from = Attempt(FileError::Operation::Open, source, [&] {
        return posix_file::OpenRegular(source, O_RDONLY, status);
    });
    if (of && !Same(status, *of)) {
        throw FileError(FileError::Operation::Changed, source, ESTALE);
    }
    return Attempt(FileError::Operation::Copy, destination, [&] {
        posix_file::NewFile copy(posix_file::FolderOf(destination));
        posix_file::CopyContent(from.get(), copy.fd(), copied);
        copy.Finish(from.get(), status);
        struct stat made {};
        if (::fstat(copy.fd(), &made) != 0) {
            posix_file::ThrowErrno("fstat");
        }
        const encryptor::FileIdentity identity{made.st_dev, made.st_ino};
        try {
            copy.LinkNew(destination);
        } catch (const std::system_error&) {
            // The name may be there, but not on disk: the copy goes again, and the failure is
            // what the caller hears of.
            try {
                DeleteFile(destination, identity);
            } catch (const FileError&) {
            }
            throw;
        }
        return identity;
    });
}

std::optional<encryptor::FileFacts> FileSystemObject::FactsOf(const std::string& name) const {
    struct stat status {};
    if (name.empty() || ::stat(name.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
        return std::nullopt;
    }
    return encryptor::FileFacts{
        {status.st_dev, status.st_ino},
        static_cast<std::uint64_t>(status.st_nlink),
        status.st_uid,
        (status.st_mode & (S_ISUID | S_ISGID)) != 0 ||
            ::getxattr(name.c_str(), "security.capability", nullptr, 0) >= 0};
}

std::optional<encryptor::FolderFacts> FileSystemObject::FolderFactsOf(
    const std::string& name) const {
    struct stat status {};
    if (::stat(posix_file::FolderOf(name).c_str(), &status) != 0) {
        return std::nullopt;
    }
    return encryptor::FolderFacts{status.st_uid, (status.st_mode & S_ISVTX) != 0};
}

std::uint32_t FileSystemObject::User() const {
    return ::geteuid();
}

std::optional<encryptor::FileIdentity> FileSystemObject::LinkFile(
    const std::string& source, const std::string& destination,
    const encryptor::FileIdentity* of) const {
    if (posix_file::Calls().linkat(AT_FDCWD, source.c_str(), AT_FDCWD, destination.c_str(),
                                   AT_SYMLINK_FOLLOW) != 0) {
        // Whatever has the name is never replaced, as by a copy.
        if (errno == EEXIST) {
            throw FileError(FileError::Operation::Link, destination, EEXIST);
        }
        // Refused links are copied; a failing disk fails the backup.
        if (errno == EIO || errno == ENOSPC || errno == EDQUOT || errno == EROFS) {
            throw FileError(FileError::Operation::Link, destination, errno);
        }
        return std::nullopt;
    }
    // The file that got the name, whatever has happened to `source` meanwhile.
    struct stat linked {};
    if (::lstat(destination.c_str(), &linked) != 0) {
        throw FileError(FileError::Operation::Link, destination, errno);
    }
    const encryptor::FileIdentity made{linked.st_dev, linked.st_ino};
    try {
        if (of && !Same(linked, *of)) {
            throw FileError(FileError::Operation::Changed, source, ESTALE);
        }
        Attempt(FileError::Operation::Copy, destination, [&] {
            // The file's bytes go to disk before its new name does, so that the backup is whole
            // from the moment it is there at all. Open for reading, or else for writing.
            encryptor::UniqueFd file(posix_file::Calls().open(
                destination.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0));
            if (!file && errno == EACCES) {
                file.reset(posix_file::Calls().open(
                    destination.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0));
            }
            if (!file) {
                posix_file::ThrowErrno("open");
            }
            posix_file::Sync(file.get());
            posix_file::SyncFolder(posix_file::FolderOf(destination), file.get());
        });
    } catch (const FileError&) {
        // The name is this call's own: it goes again, and what failed is what the caller hears.
        try {
            DeleteFile(destination, made);
        } catch (const FileError&) {
        }
        throw;
    }
    return made;
}

std::pair<std::string, encryptor::FileIdentity> FileSystemObject::KeepRecoveryCopy(
    const std::string& name, const encryptor::FileIdentity& of) const {
    const std::string folder =
        Attempt(FileError::Operation::RecoveryCopy, posix_file::StateFolderPath(),
                [] { return posix_file::StateFolder(); });
    const std::string base = std::filesystem::path(name).filename().string();
    for (;;) {
        // The copy's name tells which file it was, and is new.
        const std::string copy = folder + "/" + base + posix_file::RandomTemporaryName();
        try {
            return {copy, CopyFile(name, copy, {}, &of)};
        } catch (const FileError& error) {
            if (error.operation() == FileError::Operation::Copy && error.error() != EEXIST) {
                throw FileError(FileError::Operation::RecoveryCopy, folder, error.error());
            }
            if (error.operation() != FileError::Operation::Copy) {
                throw;
            }
        }
    }
}

void FileSystemObject::DeleteFile(const std::string& name) const {
    if (posix_file::Calls().unlink(name.c_str()) != 0 && errno != ENOENT) {
        throw FileError(FileError::Operation::Delete, name, errno);
    }
}

void FileSystemObject::DeleteFile(const std::string& name,
                                  const encryptor::FileIdentity& made) const {
    struct stat status {};
    if (::lstat(name.c_str(), &status) != 0) {
        if (errno != ENOENT) {
            throw FileError(FileError::Operation::Delete, name, errno);
        }
        return;
    }
    if (status.st_dev == made.device && status.st_ino == made.inode) {
        DeleteFile(name);
    }
}

std::unique_ptr<TextStream> FileSystemObject::OpenTextFile(const std::string& name,
                                                           IOMode mode) const {
    if (mode == IOMode::ForReading) {
        return std::unique_ptr<TextStream>(
            new TextStream(std::make_unique<encryptor::LineReader>(name)));
    }
    return std::unique_ptr<TextStream>(new TextStream(std::make_unique<encryptor::Rewriter>(name)));
}

}  // namespace encryptor
