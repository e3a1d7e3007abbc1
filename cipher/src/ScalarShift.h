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

// Writes the encoded unit of the character `code` at `out`; answers its size.
inline std::size_t PutEncodedUnit(std::uint8_t* out, Units units, std::uint8_t code,
                                  std::uint8_t depth) {
    const std::uint8_t coded = EncodeByte(code, depth);
    const std::uint8_t zero = EncodeByte(0, depth);
    switch (units) {
        case Units::Bytes:
            out[0] = coded;
            return 1;
        case Units::Utf16LittleEndian:
            out[0] = coded;
            out[1] = zero;
            return 2;
        case Units::Utf16BigEndian:
            out[0] = zero;
            out[1] = coded;
            return 2;
    }
    return 0;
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

// The control codes below 0x20 that texts hold, as bits: tab, line feed, vertical tab, form feed,
// carriage return, shift out, shift in (0x09 to 0x0F), the DOS end-of-file mark (0x1A) and the
// escape (0x1B).
inline constexpr std::uint32_t kTextControls = 0x7Fu << 0x09 | 1u << 0x1A | 1u << 0x1B;

inline bool IsNonTextCode(std::uint16_t code) {
    return code < 0x20 && ((kTextControls >> code) & 1) == 0;
}

// Kernels::anyNonTextUnit from byte `from` of `in` on.
inline bool AnyNonTextUnitFrom(const std::uint8_t* in, std::size_t from, std::size_t n,
                               Units units) {
    bool found = false;
    if (units == Units::Bytes) {
        for (std::size_t i = from; i < n; ++i) {
            found |= IsNonTextCode(in[i]);
        }
        return found;
    }
    const bool big = units == Units::Utf16BigEndian;
    for (std::size_t i = from; i + 2 <= n; i += 2) {
        const auto unit =
            static_cast<std::uint16_t>(big ? in[i] << 8 | in[i + 1] : in[i + 1] << 8 | in[i]);
        found |= IsNonTextCode(unit);
    }
    return found;
}

}  // namespace encryptor::shift
