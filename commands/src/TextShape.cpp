#include "TextShape.h"

#include "cipher/ShiftKernels.h"

namespace encryptor {

namespace {

const std::uint8_t* Bytes(std::string_view text) {
    return reinterpret_cast<const std::uint8_t*>(text.data());
}

}  // namespace

bool TextFileShape::Append(std::string_view piece) {
    units_.Append(piece, [this](Units units, std::string_view whole) {
        // In vector width, a piece at a time as it is read.
        refused_ = refused_ || shift::Current().anyNonTextUnit(Bytes(whole), whole.size(), units);
    });
    return !refused_;
}

bool TextFileShape::Finish() {
    // A file of one byte has no units yet; an odd last byte of UTF-16 is no unit at all.
    if (!units_.known()) {
        const std::string_view rest = units_.rest();
        refused_ =
            refused_ || shift::Current().anyNonTextUnit(Bytes(rest), rest.size(), Units::Bytes);
    }
    return !refused_;
}

bool AssembledTextShape::Append(std::string_view piece) {
    if (bytes_) {
        AppendBytes(piece);
    }
    units_.Append(piece, [this](Units units, std::string_view whole) {
        if (units != Units::Bytes && unitsFit_) {
            AppendUnits(whole, units);
        }
    });
    return bytes_ || (UnitsMayFit() && unitsFit_);
}

bool AssembledTextShape::Finish() const {
    const bool bytesFit = bytes_ && (!anyByte_ || lastByte_ == '\n');
    const bool unitsFit = units_.known() && units_.units() != Units::Bytes && unitsFit_ &&
                          (!anyUnit_ || lastUnit_ == kLineFeedUnit);
    return bytesFit || unitsFit;
}

void AssembledTextShape::AppendBytes(std::string_view piece) {
    if (piece.empty()) {
        return;
    }
    // In vector width: a file of empty lines has a line feed in every other byte.
    bytes_ = !shift::Current().anyLoneLineFeed(Bytes(piece), piece.size(), lastByte_ == '\r');
    anyByte_ = true;
    lastByte_ = piece.back();
}

void AssembledTextShape::AppendUnits(std::string_view whole, Units units) {
    for (std::size_t at = 0; at < whole.size() && unitsFit_; at += 2) {
        const std::uint16_t unit = UnitAt(whole.data() + at, units);
        if (!markSeen_) {
            markSeen_ = true;
            continue;
        }
        unitsFit_ = unit != kLineFeedUnit || lastUnit_ == kCarriageReturnUnit;
        lastUnit_ = unit;
        anyUnit_ = true;
    }
}

}  // namespace encryptor
