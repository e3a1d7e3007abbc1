#include "DecryptedText.h"

#include <utility>

#include "cipher/dsEncrypt.h"
#include "commands/Refused.h"

namespace encryptor {

std::string_view DecryptedPieces::operator()(std::string& piece, bool atEnd) {
    // An empty file still makes one, empty, text.
    if (!piece.empty() || !coded_) {
        std::int16_t depth = shift_;
        piece = coder_.Decode(std::move(piece), depth);
        coded_ = true;
    }
    if (!shape_.Append(piece) || (atEnd && !shape_.Finish())) {
        throw Refused(Refused::Reason::NotEncrypted, path_);
    }
    return piece;
}

}  // namespace encryptor
