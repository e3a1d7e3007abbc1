/*
 * Opens text files for reading or writing, copies files and tests for them, turning failed opens,
 * reads and copies into FileError. OpenTextFile hands out a TextStream holding either a Reader,
 * which reads one descriptor through FileReader up to the size found at opening, or an
 * EstablishedFile, which takes the writes. Calls on the stream go to whichever of the two it
 * holds, until Close drops it. CopyFile fills a new file under a hidden name and publishes it only
 * once content and metadata are complete.
 */
#include "files/FileSystemObject.h"

#include <fcntl.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "EstablishedFile.h"
#include "FileReader.h"
#include "Folder.h"
#include "Metadata.h"
#include "NewFile.h"
#include "PosixFile.h"
#include "files/SystemCalls.h"

namespace encryptor {

namespace {

namespace posix = posix_file;

// The error's name, not its description: strerror is not safe on the command's thread, and the
// window words the reason itself.
std::string ErrorName(int error) {
    // Null for a number without a name: EIO gives "EIO", while 9999 gives "errno 9999".
    const char* name = ::strerrorname_np(error);
    return name ? name : "errno " + std::to_string(error);
}

// Opens a regular file for reading; any failure, a name holding NUL included, is the open's.
UniqueFd OpenForReading(const std::string& path, struct stat& status) {
    try {
        // c_str() would end at the NUL, and the system would open the file named by the part
        // before it.
        if (path.find('\0') != std::string::npos) {
            posix::ThrowError(EINVAL, "open");
        }
        return posix::OpenRegularAt(AT_FDCWD, path, O_RDONLY, status);
    } catch (const std::system_error& e) {
        throw FileError(FileError::Operation::Open, path, e.code().value());
    }
}

}  // namespace

// A file opened for reading only.
class Reader {
  public:
    explicit Reader(const std::string& path) : path_(path), fd_(OpenForReading(path, status_)) {
        reader_.emplace(fd_.get(), static_cast<std::uint64_t>(status_.st_size));
    }

    void Read(std::string& piece, std::size_t count) {
        using Outcome = posix::FileReader::Outcome;
        Outcome outcome = Outcome::Read;
        try {
            outcome = reader_->Read(piece, count);
        } catch (const std::system_error& e) {
            throw FileError(FileError::Operation::Read, path_, e.code().value());
        }
        // FileReader reports these two outcomes without an errno, so one is chosen here: ESTALE
        // for a file that grew, EIO for one that ended early.
        if (outcome == Outcome::Grew) {
            throw FileError(FileError::Operation::Changed, path_, ESTALE);
        }
        if (outcome == Outcome::EndedEarly) {
            throw FileError(FileError::Operation::Read, path_, EIO);
        }
    }

    std::size_t Size() const { return static_cast<std::size_t>(status_.st_size); }
    FileIdentity Identity() const { return {status_.st_dev, status_.st_ino}; }

  private:
    std::string path_;
    // Must stay declared before fd_: opening fd_ fills status_, and members are initialized in
    // order of declaration, so a later status_ would be zeroed again.
    struct stat status_ {};
    UniqueFd fd_;
    std::optional<posix::FileReader> reader_;
};

// The base class is initialized first, so the message is built from `path` before path_ moves it
// away.
FileError::FileError(Operation operation, std::string path, int error, Kept kept)
    : std::runtime_error(path + ": " + ErrorName(error)),
      operation_(operation),
      path_(std::move(path)),
      error_(error),
      kept_(kept) {}

TextStream::TextStream(std::unique_ptr<encryptor::Reader> reader) : reader_(std::move(reader)) {}

TextStream::TextStream(std::unique_ptr<encryptor::EstablishedFile> target)
    : target_(std::move(target)) {}

// Defined here because deleting the Reader needs its complete type, which only this file has.
TextStream::~TextStream() = default;

// Throws for a stream opened for reading and for a closed one, since target_ is null in both.
encryptor::EstablishedFile& TextStream::Writer() {
    if (!target_) {
        throw std::logic_error("stream not open for writing");
    }
    return *target_;
}

void TextStream::Read(std::string& piece, std::size_t count) {
    if (reader_) {
        reader_->Read(piece, count);
    } else {
        Writer().Read(piece, count);
    }
}

// Reads on from the current position until a piece comes back short. With 4 MiB pieces, 10 MiB
// arrive as 4, 4 and 2. A Reader's 8 MiB arrive as 4, 4 and 0, and that last, empty read is the
// one that asks past the end and so notices a file that has grown.
std::string TextStream::ReadAll() {
    std::string all;
    std::string piece;
    constexpr std::size_t kPiece = std::size_t{4} << 20;
    do {
        Read(piece, kPiece);
        all += piece;
    } while (piece.size() == kPiece);
    return all;
}

std::size_t TextStream::Size() const {
    return reader_ ? reader_->Size() : target_ ? target_->Size() : 0;
}

FileIdentity TextStream::Identity() const {
    return reader_ ? reader_->Identity() : target_ ? target_->Identity() : FileIdentity{};
}

void TextStream::Write(std::string_view text) {
    Writer().Write(text);
}

bool TextStream::WritesInPlace() const {
    return target_ && target_->WritesInPlace();
}

TargetFile& TextStream::Target() {
    return Writer();
}

void TextStream::Close() {
    // A closed stream takes no further calls.
    if (reader_) {
        reader_.reset();
    } else if (target_) {
        // Runs before the release, so an exception from it reaches the caller and leaves target_
        // set.
        target_->Close();
        target_.reset();
    }
}

// Follows links, so a link to a regular file counts. A folder, a dangling link or any failure to
// look answers false.
bool FileSystemObject::FileExists(const std::string& name) const {
    struct stat status {};
    return !name.empty() && name.find('\0') == std::string::npos &&
           posix::Calls().fstatat(AT_FDCWD, name.c_str(), &status, 0) == 0 &&
           S_ISREG(status.st_mode);
}

FileIdentity FileSystemObject::CopyFile(const std::string& source,
                                        const std::string& destination) const {
    struct stat status {};
    // A source that cannot be opened is reported as such, not as a failed copy.
    const UniqueFd from = OpenForReading(source, status);
    try {
        if (destination.find('\0') != std::string::npos) {
            posix::ThrowError(EINVAL, "copy");
        }
        const posix::Folder folder(posix::ResolvedPath(posix::FolderOf(destination)));
        posix::NewFile copy(folder, posix::HiddenRole::Copy);
        // Compared with the size found at opening: a source that grew or shrank meanwhile must not
        // pass for a full copy.
        if (posix::CopyContent(from.get(), copy.fd()) !=
            static_cast<std::uint64_t>(status.st_size)) {
            posix::ThrowError(EIO, "copy");
        }
        posix::CarryMetadata(from.get(), status, copy.fd(), posix::Ownership::WhereAllowed);
        // Synced before it is published, so that the destination name does not appear ahead of
        // content that is on disk.
        posix::Sync(copy.fd());
        copy.Publish(posix::NameOf(destination));
        // Asked of the descriptor, not the name, which another program may have given to a
        // different file by now.
        const struct stat made = posix::StatOf(copy.fd());
        return {made.st_dev, made.st_ino};
    } catch (const std::system_error& e) {
        throw FileError(FileError::Operation::Copy, destination, e.code().value());
    }
}

// Reading uses neither the lock wait nor `stop`; any other mode opens the file for writing and
// passes both on.
std::unique_ptr<TextStream> FileSystemObject::OpenTextFile(const std::string& name, IOMode mode,
                                                           std::stop_token stop) const {
    if (mode == IOMode::ForReading) {
        return std::unique_ptr<TextStream>(new TextStream(std::make_unique<Reader>(name)));
    }
    return std::unique_ptr<TextStream>(
        new TextStream(std::make_unique<encryptor::EstablishedFile>(name, lockWait_, stop)));
}

}  // namespace encryptor
