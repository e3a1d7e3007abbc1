#include "EncryptedText.h"

#include <algorithm>
#include <memory>

#include "cipher/ProgressIndicator.h"
#include "commands/Refused.h"

namespace encryptor {

namespace {

// What encrypt's writes are made of until the last: a multiple of the pages the system caches a
// file in, whatever their size on the machine.
constexpr std::size_t kWriteUnit = std::size_t{64} << 10;

}  // namespace

EncryptedPieces::EncryptedPieces(const std::string& path, std::int16_t shift, std::size_t pieceSize,
                                 std::uint64_t size)
    : path_(path), lines_(shift) {
    // Room for one piece, and for what the piece before leaves where there is one.
    const std::uint64_t firstPiece = std::min<std::uint64_t>(pieceSize, size + 1);
    text_.Reserve(LineAssembler::MaxGrowth(firstPiece) + (firstPiece > size ? 0 : kWriteUnit));
}

// The lines are mended and shifted as they are copied into the piece to write, so the coder's own
// calls to the indicator are made here, once for each piece. Only whole pages are written until
// the end, the rest going with the next piece: a write that ended inside a page would leave that
// page to be written to the disk twice.
std::string_view EncryptedPieces::operator()(const std::string& piece, bool atEnd) {
    if (!shape_.Append(piece) || (atEnd && !shape_.Finish())) {
        throw Refused(Refused::Reason::NotText, path_);
    }
    text_.DropFront(written_);
    lines_.Append(piece, text_);
    if (atEnd) {
        lines_.Finish(text_);
    }
    // An empty file still makes one, empty, text.
    if (text_.size() > 0 || (atEnd && !coded_)) {
        ShownProgress shown(piece.size());
        shown.Value(piece.size());
        coded_ = true;
    }
    written_ = atEnd ? text_.size() : text_.size() / kWriteUnit * kWriteUnit;
    return text_.View().substr(0, written_);
}

}  // namespace encryptor
