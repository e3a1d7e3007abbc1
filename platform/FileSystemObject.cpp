/*
 * Reads text files by line or whole, rewrites them, and copies, deletes or looks for files by
 * path. A reading stream pulls chunks into buffer_, where pos_ marks the first unread byte. A
 * writing stream sends text to a replacement file, or over the file itself where the folder
 * refuses new ones, and Close completes either way. The status taken at opening is kept to notice
 * changes by others. System errors pass through Attempt, which turns them into a FileError naming
 * the path and operation.
 */
#include "FileSystemObject.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "cipher/LargeString.h"

namespace {

constexpr std::size_t kReadChunk = std::size_t{4} << 20;
// What a whole-file read reads past the size the file had: normally nothing at all.
constexpr std::size_t kTailChunk = std::size_t{64} << 10;

// Runs `step`, turning a refusal of the system into a FileError about `path`.
template <typename Step>
auto Attempt(FileError::Operation operation, const std::string& path, Step step) {
    try {
        // A FileError thrown inside the step is not a std::system_error, so it passes through with
        // its own operation, as the Changed error from RequireUnchanged must.
        return step();
    } catch (const std::system_error& e) {
        throw FileError(operation, path, e.code().value());
    }
}

std::string ResolvedPath(const std::string& path) {
    char* resolved = ::realpath(path.c_str(), nullptr);
    // Given a null buffer, realpath allocates the result itself, hence the free below.
    if (!resolved) {
        posix_file::ThrowErrno("realpath");
    }
    std::string result(resolved);
    std::free(resolved);
    return result;
}

bool FolderRefusesNewFiles(int error) {
    return error == EACCES || error == EPERM;
}

}  // namespace

// The base class is initialised first, so the message is built from path before path is moved into
// path_.
FileError::FileError(Operation operation, std::string path, int error)
    : std::runtime_error(path + ": " + std::strerror(error)),
      operation_(operation),
      path_(std::move(path)),
      error_(error) {}

TextStream::TextStream(const std::string& path, ForReadingTag)
    : mode_(IOMode::ForReading), path_(path), target_(path) {
    fd_ = Attempt(FileError::Operation::Open, path_,
                  [&] { return posix_file::OpenRegular(path, O_RDONLY, status_); });
}

TextStream::TextStream(const std::string& path, ForWritingTag)
    : mode_(IOMode::ForWriting), path_(path) {
    Attempt(FileError::Operation::Open, path_, [&] {
        target_ = ResolvedPath(path);
        // Opening the file for writing, without truncating it, asks the system whether this user
        // may change it at all; the file itself stays untouched until Close.
        fd_ = posix_file::OpenRegular(target_, O_WRONLY, status_);
        try {
            replacement_.emplace(posix_file::FolderOf(target_));
            // With a replacement, only status_ is still needed from the old file. Otherwise fd_
            // stays open, because Write and Close then work on it.
            fd_.reset();
        } catch (const std::system_error& e) {
            // Only EACCES and EPERM lead to writing in place; another failure, such as a full
            // disk, ends the opening.
            if (!FolderRefusesNewFiles(e.code().value())) {
                throw;
            }
        }
    });
}

TextStream::~TextStream() = default;

void TextStream::RequireMode(IOMode mode) const {
    // A closed stream fails this check in both modes.
    if (mode_ != mode || closed_) {
        throw std::logic_error(mode == IOMode::ForReading ? "stream not open for reading"
                                                          : "stream not open for writing");
    }
}

// The file is still the one opened for rewriting, as it was then.
void TextStream::RequireUnchanged() const {
    struct stat now {};
    if (::stat(target_.c_str(), &now) != 0) {
        posix_file::ThrowErrno("stat");
    }
    // Device and inode tell whether the path still leads to the same file; size and modification
    // time, to the nanosecond, tell whether it was written to since.
    if (now.st_dev != status_.st_dev || now.st_ino != status_.st_ino ||
        now.st_size != status_.st_size || now.st_mtim.tv_sec != status_.st_mtim.tv_sec ||
        now.st_mtim.tv_nsec != status_.st_mtim.tv_nsec) {
        throw FileError(FileError::Operation::Changed, path_, ESTALE);
    }
}

// Drops the bytes already consumed, moves the rest to the front and reads up to one chunk behind
// them. With 15 bytes buffered and pos_ at 10, 5 are kept and new bytes land at offset 5. Views
// into buffer_ are invalid afterwards.
bool TextStream::Fill() {
    if (eof_) {
        return false;
    }
    buffer_.erase(0, pos_);
    pos_ = 0;
    const std::size_t kept = buffer_.size();
    buffer_.resize(kept + kReadChunk);
    const std::size_t got = Attempt(FileError::Operation::Read, path_, [&] {
        return posix_file::ReadSome(fd_.get(), buffer_.data() + kept, kReadChunk);
    });
    buffer_.resize(kept + got);
    eof_ = got == 0;
    return got > 0;
}

// May read from the file to find out, so a line returned earlier must not be used after this call.
bool TextStream::AtEndOfStream() {
    RequireMode(IOMode::ForReading);
    return pos_ == buffer_.size() && !Fill();
}

// Returns a view into buffer_, valid only until the stream is next read or closed. "ab\r\ncd"
// gives "ab", then "cd". At the end it returns an empty view, just as for an empty line, so
// AtEndOfStream has to tell them apart.
std::string_view TextStream::ReadLine() {
    RequireMode(IOMode::ForReading);
    std::size_t searched = 0;  // bytes after pos_ already known to hold no line feed
    for (;;) {
        const char* start = buffer_.data() + pos_;
        const std::size_t available = buffer_.size() - pos_;
        const void* feed = std::memchr(start + searched, '\n', available - searched);
        if (feed) {
            std::size_t length = static_cast<const char*>(feed) - start;
            pos_ += length + 1;
            if (length > 0 && start[length - 1] == '\r') {
                --length;
            }
            return {start, length};
        }
        // Counted from pos_, so it still holds after Fill has moved the unread bytes to the front,
        // and a long line is not searched again from its start.
        searched = available;
        if (!Fill()) {
            pos_ = buffer_.size();
            // Counting back from the end finds the last line whether Fill moved the bytes or
            // returned early because eof_ was already set.
            return {buffer_.data() + buffer_.size() - available, available};
        }
    }
}

std::string TextStream::ReadAll() {
    RequireMode(IOMode::ForReading);
    // Bytes that earlier calls buffered but did not hand out come first; the file continues after
    // them.
    std::string content = buffer_.substr(pos_);
    buffer_.clear();
    buffer_.shrink_to_fit();
    pos_ = 0;
    Attempt(FileError::Operation::Read, path_, [&] {
        // Read what the file holds straight into the result, sized once from the file's size.
        struct stat now {};
        // The descriptor's offset is already past what was buffered. With 4 of 10 MiB read and 1
        // MiB of that unread, the result is sized for 1 + 6 = 7 MiB.
        const off_t position = ::lseek(fd_.get(), 0, SEEK_CUR);
        if (::fstat(fd_.get(), &now) == 0 && position >= 0 && now.st_size > position) {
            std::size_t filled = content.size();
            ReserveLarge(content, filled + static_cast<std::size_t>(now.st_size - position));
            content.resize(filled + static_cast<std::size_t>(now.st_size - position));
            while (filled < content.size()) {
                const std::size_t got = posix_file::ReadSome(fd_.get(), content.data() + filled,
                                                             content.size() - filled);
                if (got == 0) {
                    break;
                }
                filled += got;
            }
            // Cuts off the unfilled end if the file became shorter while it was read.
            content.resize(filled);
        }
        // Then on until the system reports the end, in case the file has grown meanwhile.
        std::string more(kTailChunk, '\0');
        while (const std::size_t got = posix_file::ReadSome(fd_.get(), more.data(), more.size())) {
            content.append(more, 0, got);
        }
    });
    eof_ = true;
    return content;
}

void TextStream::Write(std::string_view text) {
    RequireMode(IOMode::ForWriting);
    Attempt(FileError::Operation::Write, path_, [&] {
        if (replacement_) {
            posix_file::WriteAll(replacement_->fd(), text);
            return;
        }
        // Checked only before the first bytes go in, since the stream's own writes change the size
        // and time being compared.
        if (written_ == 0) {
            RequireUnchanged();
        }
        // Written over the file itself: claim the space first, so that a full disk stops the
        // write before the first byte of the file changes.
        if (::fallocate(fd_.get(), 0, written_, static_cast<off_t>(text.size())) != 0 &&
            errno != EOPNOTSUPP) {
            posix_file::ThrowErrno("fallocate");
        }
        if (::lseek(fd_.get(), written_, SEEK_SET) < 0) {
            posix_file::ThrowErrno("lseek");
        }
        posix_file::WriteAll(fd_.get(), text);
    });
    // Reached only when the write succeeded; it is the offset of the next write in place and the
    // final length Close sets.
    written_ += static_cast<off_t>(text.size());
}

void TextStream::Close() {
    if (closed_) {
        return;
    }
    if (mode_ == IOMode::ForWriting) {
        Attempt(FileError::Operation::Close, path_, [&] {
            if (replacement_) {
                replacement_->Finish(status_);
                // Comes after Finish and right before Replace, so that a change made while the new
                // text was being written stops the replacement.
                RequireUnchanged();
                replacement_->Replace(target_);
            } else {
                // Removes what is left of a longer old text: 60 bytes written over 100 leave 60.
                if (::ftruncate(fd_.get(), written_) != 0) {
                    posix_file::ThrowErrno("ftruncate");
                }
                posix_file::Sync(fd_.get());
            }
        });
    }
    closed_ = true;
    replacement_.reset();
    fd_.reset();
    buffer_.clear();
    buffer_.shrink_to_fit();
}

bool FileSystemObject::FileExists(const std::string& name) const {
    struct stat status {};
    // Follows symbolic links; a folder, or a path whose status cannot be read, answers false.
    return !name.empty() && ::stat(name.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

void FileSystemObject::CopyFile(const std::string& source, const std::string& destination) const {
    struct stat status {};
    // A source that cannot be opened is reported as such, not as a failed copy.
    const UniqueFd from = Attempt(FileError::Operation::Open, source, [&] {
        return posix_file::OpenRegular(source, O_RDONLY, status);
    });
    // From here on errors name the destination, even when reading the source fails.
    Attempt(FileError::Operation::Copy, destination, [&] {
        posix_file::NewFile copy(posix_file::FolderOf(destination));
        posix_file::CopyContent(from.get(), copy.fd());
        copy.Finish(status);
        copy.LinkNew(destination);
    });
}

void FileSystemObject::DeleteFile(const std::string& name) const {
    // A file that is already missing counts as deleted.
    if (::unlink(name.c_str()) != 0 && errno != ENOENT) {
        throw FileError(FileError::Operation::Delete, name, errno);
    }
}

std::unique_ptr<TextStream> FileSystemObject::OpenTextFile(const std::string& name,
                                                           IOMode mode) const {
    if (mode == IOMode::ForReading) {
        return std::unique_ptr<TextStream>(new TextStream(name, TextStream::ForReadingTag{}));
    }
    // Modes other than ForReading open the file for rewriting; it must already exist, because its
    // path is resolved first.
    return std::unique_ptr<TextStream>(new TextStream(name, TextStream::ForWritingTag{}));
}
