// The shift coder's mapping of one byte, and the copying encoder one unit at a time: what every
// vector loop does for the bytes left after its last whole vector.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cipher/ShiftKernels.h"

namespace encryptor::shift {

inline std::uint8_t EncodeByte(std::uint8_t x, std::uint8_t depth) {
    const auto sum = static_cast<std::uint8_t>(x + depth);
    // A sum past 255 wrapped by 256; the wrap amount is 255, so it lands one higher.
    const auto wrapped = static_cast<std::uint8_t>(sum + (sum < x));
    return x == 255 ? 0 : wrapped;
}

inline std::uint8_t DecodeByte(std::uint8_t x, std::uint8_t depth) {
    const auto difference = static_cast<std::uint8_t>(x - depth);
    // A difference below 0 wrapped by 256; the wrap amount is 255, so it lands one lower.
    const auto wrapped = static_cast<std::uint8_t>(difference - (x < depth));
    return x == 0 ? 255 : wrapped;
}

inline constexpr std::uint8_t kCarriageReturn = 0x0D;
inline constexpr std::uint8_t kLineFeed = 0x0A;

inline std::size_t UnitSize(Units units) {
    return units == Units::Bytes ? 1 : 2;
}

// Whether the unit at `at` is the character `code` (a carriage return or a line feed).
inline bool UnitIs(const std::uint8_t* at, Units units, std::uint8_t code) {
    switch (units) {
        case Units::Bytes:
            return at[0] == code;
        case Units::Utf16LittleEndian:
            return at[0] == code && at[1] == 0;
        case Units::Utf16BigEndian:
            return at[0] == 0 && at[1] == code;
    }
    return false;
}

// Writes the unit of the character `code` at `out`; answers its size.
inline std::size_t PutUnit(std::uint8_t* out, Units units, std::uint8_t code) {
    switch (units) {
        case Units::Bytes:
            out[0] = code;
            return 1;
        case Units::Utf16LittleEndian:
            out[0] = code;
            out[1] = 0;
            return 2;
        case Units::Utf16BigEndian:
            out[0] = 0;
            out[1] = code;
            return 2;
    }
    return 0;
}

// Writes the encoded unit of the character `code` at `out`; answers its size.
inline std::size_t PutEncodedUnit(std::uint8_t* out, Units units, std::uint8_t code,
                                  std::uint8_t depth) {
    const std::size_t size = PutUnit(out, units, code);
    for (std::size_t b = 0; b < size; ++b) {
        out[b] = EncodeByte(out[b], depth);
    }
    return size;
}

// The copying encoder from byte `from` of `in` on (see Kernels::encodeLines).
inline std::size_t EncodeLinesFrom(const std::uint8_t* in, std::size_t from, std::size_t n,
                                   std::uint8_t* out, std::uint8_t depth, Units units,
                                   bool& afterCarriageReturn) {
    const std::size_t unit = UnitSize(units);
    bool afterReturn =
        from == 0 ? afterCarriageReturn : UnitIs(in + from - unit, units, kCarriageReturn);
    std::uint8_t* o = out;
    for (std::size_t i = from; i + unit <= n; i += unit) {
        if (!afterReturn && UnitIs(in + i, units, kLineFeed)) {
            o += PutEncodedUnit(o, units, kCarriageReturn, depth);
        }
        for (std::size_t b = 0; b < unit; ++b) {
            *o++ = EncodeByte(in[i + b], depth);
        }
        afterReturn = UnitIs(in + i, units, kCarriageReturn);
    }
    afterCarriageReturn = afterReturn;
    return static_cast<std::size_t>(o - out);
}

// Kernels::anyLoneLineFeed from byte `from` of `in` on, without a branch on the bytes.
inline bool AnyLoneLineFeedFrom(const std::uint8_t* in, std::size_t from, std::size_t n,
                                bool afterCarriageReturn) {
    if (from >= n) {
        return false;
    }
    bool returnBefore = from == 0 ? afterCarriageReturn : in[from - 1] == kCarriageReturn;
    bool lone = false;
    for (std::size_t i = from; i < n; ++i) {
        lone |= (in[i] == kLineFeed) & !returnBefore;
        returnBefore = in[i] == kCarriageReturn;
    }
    return lone;
}

// A control code no text holds: below 0x20, and neither tab, line feed, vertical tab, form feed,
// carriage return, shift out or shift in (0x09 to 0x0F), nor the DOS end-of-file mark (0x1A) or
// the escape (0x1B). Written as comparisons alone, so that a loop of it becomes vector code.
template <typename Code>
inline bool IsNonTextCode(Code code) {
    const bool control = code < 0x20;
    const bool shape = static_cast<Code>(code - 0x09) <= 0x0F - 0x09;
    const bool mark = (code | 1) == 0x1B;
    return control & !shape & !mark;
}

// Kernels::anyNonTextUnit from byte `from` of `in` on.
inline bool AnyNonTextUnitFrom(const std::uint8_t* in, std::size_t from, std::size_t n,
                               Units units) {
    bool found = false;
    if (units == Units::Bytes) {
        for (std::size_t i = from; i < n; ++i) {
            found |= IsNonTextCode<std::uint8_t>(in[i]);
        }
        return found;
    }
    const bool big = units == Units::Utf16BigEndian;
    for (std::size_t i = from; i + 2 <= n; i += 2) {
        const auto unit =
            static_cast<std::uint16_t>(big ? in[i] << 8 | in[i + 1] : in[i + 1] << 8 | in[i]);
        found |= IsNonTextCode<std::uint16_t>(unit);
    }
    return found;
}

}  // namespace encryptor::shift
