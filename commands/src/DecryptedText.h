// What decrypt writes: the file's exact bytes shifted back, from a file that encrypt could have
// written (TextShape.h).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "TextShape.h"

namespace encryptor {

class dsEncrypt;

// Makes each piece of the file read into the decoded text to write (see Rewrite in
// PieceRewrite.h), coded where it was read; none is written unless encrypt could have written the
// file (Refused, NotEncrypted).
class DecryptedPieces {
  public:
    DecryptedPieces(const dsEncrypt& coder, const std::string& path, std::int16_t shift)
        : coder_(coder), path_(path), shift_(shift) {}

    std::string_view operator()(std::string& piece, bool atEnd);

  private:
    const dsEncrypt& coder_;
    const std::string& path_;
    std::int16_t shift_;
    AssembledTextShape shape_;
    bool coded_ = false;
};

}  // namespace encryptor
