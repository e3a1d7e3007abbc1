// What decrypt writes: the file's exact bytes shifted back, from a file that encrypt could have
// written (TextShape.h).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "TextShape.h"
#include "cipher/dsEncrypt.h"

namespace encryptor {

// Makes each piece of the file read into the decoded text to write (see Rewrite in
// PieceRewrite.h), coded where it was read; none is written unless encrypt could have written the
// file (Refused, NotEncrypted).
class DecryptedPieces {
  public:
    // For the file `path` of `size` bytes. The coder's indicator runs from here over the whole
    // file, and is hidden when this ends.
    DecryptedPieces(const dsEncrypt& coder, const std::string& path, std::int16_t shift,
                    std::uint64_t size)
        : path_(path), depth_(shift), coding_(coder.InPieces(size, depth_)) {}

    std::string_view operator()(std::string& piece, bool atEnd);

  private:
    const std::string& path_;
    std::int16_t depth_;
    dsEncrypt::Pieces coding_;
    AssembledTextShape shape_;
};

}  // namespace encryptor
