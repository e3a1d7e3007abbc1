/*
 * Shifts each piece back in place, then checks the shape of the decoded bytes.
 */
#include "DecryptedText.h"

#include "commands/Refused.h"

namespace encryptor {

std::string_view DecryptedPieces::operator()(std::string& piece, bool atEnd) {
    coding_.Decode(reinterpret_cast<std::uint8_t*>(piece.data()), piece.size());
    if (!shape_.Append(piece) || (atEnd && !shape_.Finish())) {
        throw Refused(Refused::Reason::NotEncrypted, path_);
    }
    // The view borrows the caller's buffer, so it must be used before piece changes.
    return piece;
}

}  // namespace encryptor
