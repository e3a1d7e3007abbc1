#include "TextShape.h"

#include <cstring>
#include <utility>

#include "cipher/ShiftKernels.h"

namespace encryptor {

bool TextFileShape::Append(std::string_view piece) {
    if (refused_) {
        return false;
    }
    // Four bytes tell UTF-16 with its mark from UTF-32 with the little-endian one.
    constexpr std::size_t kStart = 4;
    if (start_.size() < kStart) {
        start_.append(piece.substr(0, kStart - start_.size()));
    }
    if (start_.size() >= 2 && UnitsOfStart(start_[0], start_[1]) != Units::Bytes) {
        refused_ = start_ == std::string_view("\xFF\xFE\0\0", 4);
    } else if (start_.size() >= 2 || (start_ != "\xFF" && start_ != "\xFE")) {
        // No mark, or a first byte that starts none.
        refused_ = !piece.empty() && std::memchr(piece.data(), '\0', piece.size()) != nullptr;
    }
    return !refused_;
}

bool AssembledTextShape::Append(std::string_view piece) {
    if (read_ == Units::Unknown) {
        // The first two bytes tell how encrypt read the file.
        if (start_.size() + piece.size() < 2) {
            start_.append(piece);
            return true;
        }
        const char first = start_.empty() ? piece[0] : start_[0];
        const char second = start_.empty() ? piece[1] : piece[0];
        read_ = UnitsOfStart(first, second);
        units_ = read_ != Units::Bytes;
        const std::string start = std::move(start_);
        Append(start);
    }
    if (bytes_) {
        AppendBytes(piece);
    }
    if (units_) {
        AppendUnits(piece);
    }
    return bytes_ || units_;
}

bool AssembledTextShape::Finish() const {
    if (read_ == Units::Unknown) {
        // A single byte has no line end.
        return start_.empty();
    }
    return BytesFit() || UnitsFit();
}

void AssembledTextShape::AppendBytes(std::string_view piece) {
    if (piece.empty()) {
        return;
    }
    // In vector width: a file of empty lines has a line feed in every other byte.
    bytes_ = !shift::Current().anyLoneLineFeed(reinterpret_cast<const std::uint8_t*>(piece.data()),
                                               piece.size(), lastByte_ == '\r');
    anyByte_ = true;
    lastByte_ = piece.back();
}

void AssembledTextShape::AppendUnit(std::uint16_t unit) {
    if (!markSeen_) {
        markSeen_ = true;
        return;
    }
    if (unit == kLineFeedUnit && lastUnit_ != kCarriageReturnUnit) {
        units_ = false;
    }
    lastUnit_ = unit;
    anyUnit_ = true;
}

void AssembledTextShape::AppendUnits(std::string_view piece) {
    if (halfUnit_ && !piece.empty()) {
        const char unit[2] = {half_, piece.front()};
        halfUnit_ = false;
        piece.remove_prefix(1);
        AppendUnit(UnitAt(unit, read_));
    }
    const std::size_t whole = piece.size() & ~std::size_t{1};
    for (std::size_t at = 0; at < whole && units_; at += 2) {
        AppendUnit(UnitAt(piece.data() + at, read_));
    }
    if (whole < piece.size()) {
        halfUnit_ = true;
        half_ = piece.back();
    }
}

}  // namespace encryptor
