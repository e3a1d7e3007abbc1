// What encrypt writes: the file's lines, each ended by a carriage return and a line feed, shifted,
// from a file that is text whose bytes come back through encrypt and decrypt (TextShape.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "LineAssembler.h"
#include "TextShape.h"
#include "cipher/dsEncrypt.h"
#include "files/FileSystemObject.h"

namespace encryptor {

// Makes each piece of the file read into the coded text to write (see Rewrite in PieceRewrite.h),
// from a file that is text whose bytes come back through encrypt and decrypt: each piece is
// looked at as it is read, and at the first one that shows the file is no such text the command
// is refused (Refused, NotText), with nothing in place yet.
class EncryptedPieces {
  public:
    // For the file `path` of `size` bytes, read in pieces of `pieceSize`. The coder's indicator
    // runs from here over the whole file, and is hidden when this ends.
    EncryptedPieces(const dsEncrypt& coder, const std::string& path, std::int16_t shift,
                    std::size_t pieceSize, std::uint64_t size);

    std::string_view operator()(const std::string& piece, bool atEnd);

  private:
    const std::string& path_;
    std::int16_t depth_;
    dsEncrypt::Pieces coding_;
    LineAssembler lines_;
    TextFileShape shape_;
    PieceBuffer text_;
    std::size_t written_ = 0;
};

}  // namespace encryptor
