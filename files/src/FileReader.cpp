#include "FileReader.h"

#include <algorithm>

#include "PosixFile.h"

namespace encryptor::posix_file {

FileReader::Outcome FileReader::Read(std::string& piece, std::size_t count) {
    // Sized first and cut to what was read at the end, so that a piece of the same size again
    // costs nothing to make room for.
    piece.resize(count);
    const std::uint64_t left = size_ > read_ ? size_ - read_ : 0;
    const std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(count, left));
    std::size_t filled = 0;
    while (filled < wanted) {
        const std::size_t got =
            ReadSomeAt(fd_, piece.data() + filled, wanted - filled, read_ + filled);
        if (got == 0) {
            break;
        }
        filled += got;
    }
    piece.resize(filled);
    read_ += filled;
    if (filled < wanted) {
        return Outcome::EndedEarly;
    }
    if (wanted < count) {
        // Asked past the end: the file must end where it did.
        char beyond = 0;
        if (ReadSomeAt(fd_, &beyond, 1, size_) != 0) {
            return Outcome::Grew;
        }
    }
    return Outcome::Read;
}

}  // namespace encryptor::posix_file
