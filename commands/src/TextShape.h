// The one model of a file's text the commands have, told a piece at a time as the file is read:
// how its bytes are read (TextUnits), and which files each command takes (TextFileShape,
// AssembledTextShape). A piece may end anywhere, in the middle of a line end or of a unit
// included.
//
// A file that starts with a UTF-16 byte-order mark (FF FE little-endian, FE FF big-endian) is
// read in 16-bit units in its byte order; any other file as bytes. Its first two bytes tell which.
//
// Encrypt takes a file whose bytes come back through encrypt and decrypt (line ends aside, see
// LineAssembler.h): text in a byte encoding, or UTF-16 with its byte-order mark, holding no
// control code that no text holds (a NUL, or any below 0x20 but tab, line feed, vertical tab, form
// feed, carriage return, the shifts and the escape of ISO-2022 and the DOS end-of-file mark; by
// units in UTF-16). That refuses pictures, programs and other binary files, UTF-16 without its
// mark and UTF-32, whose bytes the line rule would break apart.
//
// Decrypt takes a file that encrypt could have written: once decoded, it is a text that the line
// assembler makes. In a byte file every line feed follows a carriage return, and a file that is not
// empty ends with both. In a file that starts with a UTF-16 byte-order mark the same holds for its
// 16-bit units after the mark, and an odd last byte may follow them; such a file is taken as
// bytes as well, as encrypt wrote it before it read UTF-16 by units.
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

class TextFileShape {
  public:
    // Takes the next piece of the file; false from the first piece that shows it is no such text.
    bool Append(std::string_view piece);
    // Whether the whole file, all of it taken, is such a text.
    bool Finish();

  private:
    TextUnits units_;
    bool refused_ = false;
};

class AssembledTextShape {
  public:
    // Takes the next piece of the decoded file; false from the first piece that shows that
    // encrypt did not write it.
    bool Append(std::string_view piece);
    // Whether the whole file, all of it taken, is one that encrypt wrote.
    bool Finish() const;

  private:
    void AppendBytes(std::string_view piece);
    void AppendUnits(std::string_view whole, Units units);
    bool UnitsMayFit() const { return !units_.known() || units_.units() != Units::Bytes; }

    TextUnits units_;
    // Read as bytes: whether every line feed so far follows a carriage return, and the last byte.
    bool bytes_ = true;
    bool anyByte_ = false;
    char lastByte_ = 0;
    // Read by 16-bit units after a mark: the same for the units after the mark.
    bool unitsFit_ = true;
    bool markSeen_ = false;
    bool anyUnit_ = false;
    std::uint16_t lastUnit_ = 0;
};

}  // namespace encryptor
