#include "LineReader.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "Attempt.h"
#include "PosixFile.h"
#include "memory/LargeString.h"

namespace encryptor {

namespace {

constexpr std::size_t kReadChunk = std::size_t{4} << 20;
// What a whole-file read reads past the size the file had: normally nothing at all.
constexpr std::size_t kTailChunk = std::size_t{64} << 10;

}  // namespace

LineReader::LineReader(const std::string& path) : path_(path) {
    fd_ = Attempt(FileError::Operation::Open, path_,
                  [&] { return posix_file::OpenRegular(path, O_RDONLY, status_); });
    // Read from start to end: the system may read further ahead.
    (void)::posix_fadvise(fd_.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
}

bool LineReader::Fill() {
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

bool LineReader::AtEnd() {
    return pos_ == buffer_.size() && !Fill();
}

std::string_view LineReader::ReadLine() {
    std::size_t searched = 0;  // bytes after pos_ already known to hold no line feed
    for (;;) {
        const char* start = buffer_.data() + pos_;
        const std::size_t available = buffer_.size() - pos_;
        const void* feed = std::memchr(start + searched, '\n', available - searched);
        if (feed) {
            std::size_t length = static_cast<std::size_t>(static_cast<const char*>(feed) - start);
            pos_ += length + 1;
            if (length > 0 && start[length - 1] == '\r') {
                --length;
            }
            return {start, length};
        }
        searched = available;
        if (!Fill()) {
            pos_ = buffer_.size();
            return {buffer_.data() + buffer_.size() - available, available};
        }
    }
}

std::string LineReader::ReadAll() {
    std::string content = buffer_.substr(pos_);
    buffer_.clear();
    buffer_.shrink_to_fit();
    pos_ = 0;
    Attempt(FileError::Operation::Read, path_, [&] {
        // Read what the file holds straight into the result, sized once from the file's size.
        struct stat now {};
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

void LineReader::Read(std::string& piece, std::size_t count) {
    // Sized first and cut to what was read at the end, so that a piece of the same size again
    // costs nothing to make room for.
    piece.resize(count);
    // What a line read left buffered comes first.
    const std::size_t buffered = std::min(count, buffer_.size() - pos_);
    buffer_.copy(piece.data(), buffered, pos_);
    pos_ += buffered;
    std::size_t filled = buffered;
    Attempt(FileError::Operation::Read, path_, [&] {
        while (filled < count && !eof_) {
            const std::size_t got =
                posix_file::ReadSome(fd_.get(), piece.data() + filled, count - filled);
            eof_ = got == 0;
            filled += got;
        }
    });
    piece.resize(filled);
}

void LineReader::Close() {
    fd_.reset();
    buffer_.clear();
    buffer_.shrink_to_fit();
}

}  // namespace encryptor
