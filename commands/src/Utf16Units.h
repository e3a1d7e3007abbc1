// How the commands tell a UTF-16 file from a byte file, and read its 16-bit units.
#pragma once

#include <cstdint>

namespace encryptor {

enum class Units { Unknown, Bytes, Utf16LittleEndian, Utf16BigEndian };

constexpr std::uint16_t kCarriageReturnUnit = 0x0D;
constexpr std::uint16_t kLineFeedUnit = 0x0A;

// How a file that starts with these two bytes is read: in 16-bit units after a UTF-16 byte-order
// mark (FF FE little-endian, FE FF big-endian), and as bytes otherwise.
constexpr Units UnitsOfStart(char first, char second) {
    return first == '\xFF' && second == '\xFE'   ? Units::Utf16LittleEndian
           : first == '\xFE' && second == '\xFF' ? Units::Utf16BigEndian
                                                 : Units::Bytes;
}

// The unit of a UTF-16 file at `at`, two bytes in the file's byte order.
inline std::uint16_t UnitAt(const char* at, Units units) {
    const auto first = static_cast<unsigned char>(at[0]);
    const auto second = static_cast<unsigned char>(at[1]);
    return units == Units::Utf16LittleEndian ? static_cast<std::uint16_t>(first | second << 8)
                                             : static_cast<std::uint16_t>(first << 8 | second);
}

}  // namespace encryptor
