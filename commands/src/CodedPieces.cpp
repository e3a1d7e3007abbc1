#include "CodedPieces.h"

#include <algorithm>

#include "commands/Refused.h"

namespace encryptor {

namespace {

// What encrypt's writes are made of until the last: a multiple of the pages the system caches a
// file in, whatever their size on the machine.
constexpr std::size_t kWriteUnit = std::size_t{64} << 10;

}  // namespace

EncryptedPieces::EncryptedPieces(const dsEncrypt& coder, const std::string& path,
                                 std::int16_t shift, std::size_t pieceSize, std::uint64_t size)
    : path_(path), depth_(shift), coding_(coder.InPieces(size, depth_)), lines_(coding_) {
    // Room for one piece, and for what the piece before leaves where there is one.
    const std::uint64_t firstPiece = std::min<std::uint64_t>(pieceSize, size + 1);
    text_.Reserve(LineAssembler::MaxGrowth(firstPiece) + (firstPiece > size ? 0 : kWriteUnit));
}

// The coder mends the lines and shifts them as they are copied into the piece to write. Only
// whole pages are written until the end, the rest going with the next piece: a write that ended
// inside a page would leave that page to be written to the disk twice.
std::string_view EncryptedPieces::operator()(const std::string& piece, bool atEnd) {
    if (!shape_.Append(piece) || (atEnd && !shape_.Finish())) {
        throw Refused(Refused::Reason::NotText, path_);
    }
    text_.DropFront(written_);
    lines_.Append(piece, text_);
    if (atEnd) {
        lines_.Finish(text_);
    }
    written_ = atEnd ? text_.size() : text_.size() / kWriteUnit * kWriteUnit;
    return text_.View().substr(0, written_);
}

std::string_view DecryptedPieces::operator()(std::string& piece, bool atEnd) {
    coding_.Decode(reinterpret_cast<std::uint8_t*>(piece.data()), piece.size());
    if (!shape_.Append(piece) || (atEnd && !shape_.Finish())) {
        throw Refused(Refused::Reason::NotEncrypted, path_);
    }
    return piece;
}

}  // namespace encryptor
