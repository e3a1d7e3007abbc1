// How the commands read a file's bytes as text, a piece at a time: as bytes, or, in a file that
// starts with a UTF-16 byte-order mark (FF FE little-endian, FE FF big-endian), in 16-bit units in
// the file's byte order. Its first two bytes tell which; a piece may end anywhere, in the middle
// of a unit included. The text check, the line assembler and decrypt's check all read through it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "cipher/ShiftKernels.h"

namespace encryptor {

using shift::Units;

constexpr Units UnitsOfStart(char first, char second) {
    return first == '\xFF' && second == '\xFE'   ? Units::Utf16LittleEndian
           : first == '\xFE' && second == '\xFF' ? Units::Utf16BigEndian
                                                 : Units::Bytes;
}

constexpr std::size_t UnitSize(Units units) {
    return units == Units::Bytes ? 1 : 2;
}

class TextUnits {
  public:
    // Hands the whole units of the next piece to `take(units, whole)`, once the first two bytes
    // of the file have told how it is read; a byte of a unit that the piece cut in two waits for
    // the next piece.
    template <typename Take>
    void Append(std::string_view piece, Take take) {
        if (!known_) {
            if (held_.size() + piece.size() < 2) {
                held_.append(piece);
                return;
            }
            const char first = held_.empty() ? piece[0] : held_[0];
            const char second = held_.empty() ? piece[1] : piece[0];
            units_ = UnitsOfStart(first, second);
            known_ = true;
        }
        const std::size_t unit = UnitSize(units_);
        if (!held_.empty()) {
            const std::size_t completing = std::min(unit - held_.size(), piece.size());
            held_.append(piece.substr(0, completing));
            piece.remove_prefix(completing);
            if (held_.size() < unit) {
                return;
            }
            take(units_, std::string_view(held_));
            held_.clear();
        }
        const std::size_t whole = piece.size() / unit * unit;
        if (whole > 0) {
            take(units_, piece.substr(0, whole));
        }
        // Less than a unit is left: one byte at most.
        held_.clear();
        if (whole < piece.size()) {
            held_.push_back(piece[whole]);
        }
    }

    // Whether the first two bytes have told how the file is read.
    bool known() const { return known_; }
    Units units() const { return units_; }
    // At the end of the file, the bytes that make no whole unit: the one byte of a file of one
    // byte, or the odd last byte of a UTF-16 file.
    std::string_view rest() const { return held_; }

  private:
    bool known_ = false;
    Units units_ = Units::Bytes;
    std::string held_;
};

constexpr std::uint16_t kCarriageReturnUnit = 0x0D;
constexpr std::uint16_t kLineFeedUnit = 0x0A;

// The unit at `at`: a byte, or two bytes in the file's byte order.
inline std::uint16_t UnitAt(const char* at, Units units) {
    const auto first = static_cast<unsigned char>(at[0]);
    if (units == Units::Bytes) {
        return first;
    }
    const auto second = static_cast<unsigned char>(at[1]);
    return units == Units::Utf16LittleEndian ? static_cast<std::uint16_t>(first | second << 8)
                                             : static_cast<std::uint16_t>(first << 8 | second);
}

// The last unit of whole units.
inline std::uint16_t LastUnit(std::string_view whole, Units units) {
    return UnitAt(whole.data() + whole.size() - UnitSize(units), units);
}

}  // namespace encryptor
