/*
 * Turns the pieces of a file into coded text in a growing buffer. Append passes each piece through
 * units_, which hands on whole units only, and AppendUnits codes them and notes how the text ends.
 * Finish relies on those notes, so it must come once, after the last piece.
 */
#include "LineAssembler.h"

#include <algorithm>
#include <cstring>

namespace encryptor {

void PieceBuffer::Reserve(std::size_t capacity) {
    if (capacity <= capacity_) {
        return;
    }
    auto larger = std::make_unique_for_overwrite<std::uint8_t[]>(capacity);
    // On the first call data_ is still null, which memcpy must not be given.
    if (size_ > 0) {
        std::memcpy(larger.get(), data_.get(), size_);
    }
    data_ = std::move(larger);
    capacity_ = capacity;
}

void PieceBuffer::DropFront(std::size_t count) {
    // The two ranges may overlap, hence memmove; count must not exceed size_, or the subtraction
    // wraps.
    std::memmove(data_.get(), data_.get() + count, size_ - count);
    size_ -= count;
}

void LineAssembler::Append(std::string_view piece, PieceBuffer& out) {
    units_.Append(piece,
                  [&](Units units, std::string_view whole) { AppendUnits(units, whole, out); });
}

void LineAssembler::AppendUnits(Units units, std::string_view whole, PieceBuffer& out) {
    if (whole.empty()) {
        return;
    }
    // Room comes first because growing moves the data, so a pointer from End taken earlier would
    // dangle.
    out.Reserve(out.size() + MaxGrowth(whole.size()));
    const std::size_t written =
        coding_.EncodeLines(reinterpret_cast<const std::uint8_t*>(whole.data()), whole.size(),
                            out.End(), units, afterReturn_);
    out.Grew(written);
    unitsSeen_ += whole.size() / UnitSize(units);
    lastWasFeed_ = LastUnit(whole, units) == kLineFeedUnit;
}

void LineAssembler::Finish(PieceBuffer& out) {
    // A file of one byte is read as bytes.
    const Units units = units_.known() ? units_.units() : Units::Bytes;
    if (!units_.known()) {
        AppendUnits(units, units_.rest(), out);
    }
    // The byte-order mark is no text of its own.
    const std::uint64_t text = units == Units::Bytes ? unitsSeen_ : unitsSeen_ - 1;
    // A UTF-16 file holding only its mark has one unit seen and no text, so it gets no line end.
    // For an empty file the first test stops it.
    if (unitsSeen_ > 0 && text > 0 && !lastWasFeed_) {
        const std::string_view lineEnd = units == Units::Bytes ? std::string_view("\r\n", 2)
                                         : units == Units::Utf16LittleEndian
                                             ? std::string_view("\r\0\n\0", 4)
                                             : std::string_view("\0\r\0\n", 4);
        AppendUnits(units, lineEnd, out);
    }
    // The odd last byte of a UTF-16 file stays last, as it is.
    if (units_.known() && !units_.rest().empty()) {
        out.Reserve(out.size() + 1);
        const auto byte = static_cast<std::uint8_t>(units_.rest().front());
        coding_.Encode(&byte, out.End(), 1);
        out.Grew(1);
    }
}

}  // namespace encryptor
