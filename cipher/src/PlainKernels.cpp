// The plain kernels, for every processor: loops over small blocks of a fixed size, each a
// branch-free map of bytes into a local buffer, which an optimising compiler (GCC from -O2 on)
// turns into the processor's vector instructions. A fixed block is what makes it do so at -O2,
// where it vectorises only a loop that needs no scalar remainder and no check that `in` and
// `out` overlap; the few bytes after the last block go through the one-byte mappings.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "KernelSets.h"
#include "ScalarShift.h"

namespace encryptor::shift {

namespace {

// Bytes in a block of the shifting loops.
constexpr std::size_t kShiftBlock = 32;

template <std::uint8_t (*Map)(std::uint8_t, std::uint8_t)>
void MapBytes(const std::uint8_t* in, std::uint8_t* out, std::size_t n, std::uint8_t depth) {
    std::size_t i = 0;
    for (; i + kShiftBlock <= n; i += kShiftBlock) {
        // Through a buffer of its own, so that coding in place is safe.
        std::uint8_t block[kShiftBlock];
        std::memcpy(block, in + i, kShiftBlock);
        for (std::size_t k = 0; k < kShiftBlock; ++k) {
            block[k] = Map(block[k], depth);
        }
        std::memcpy(out + i, block, kShiftBlock);
    }
    for (; i < n; ++i) {
        out[i] = Map(in[i], depth);
    }
}

void EncodePlain(const std::uint8_t* in, std::uint8_t* out, std::size_t n, std::uint8_t depth) {
    MapBytes<EncodeByte>(in, out, n, depth);
}

void DecodePlain(const std::uint8_t* in, std::uint8_t* out, std::size_t n, std::uint8_t depth) {
    MapBytes<DecodeByte>(in, out, n, depth);
}

// Bytes in a block of the line-ending pass: one bit of a mask for each.
constexpr std::size_t kLineBlock = 16;
using LineMask = std::uint32_t;

// The flags (each 0 or 1) of the block's bytes as the bits of a mask, byte k as bit k: each 8
// flags read as one word, whose multiplication moves flag k to bit 56 + k and nothing else there.
inline LineMask MaskOf(const std::uint8_t* flags) {
    LineMask mask = 0;
    for (std::size_t group = 0; group < kLineBlock / 8; ++group) {
        std::uint64_t word;
        std::memcpy(&word, flags + 8 * group, 8);
        if constexpr (std::endian::native == std::endian::big) {
            word = __builtin_bswap64(word);
        }
        mask |= static_cast<LineMask>((word * 0x0102040810204080u) >> 56) << (8 * group);
    }
    return mask;
}

// The copying encoder over units of `U` bytes. Each block is encoded into a buffer and stored
// as it is; then, for each line feed in it that lacks its carriage return, the carriage return
// is put in front of the line feed and the rest of the block stored once more one unit further
// on. The first of them is mended without a branch on whether there is one (without one, the
// store lands past the block, where the next block's bytes go), so only a block of two or more
// takes a branch: ordinary lines are longer than a block. A block of nothing but such line
// feeds, a run of empty lines, becomes pairs of the two encoded units at once.
template <std::size_t U>
std::size_t EncodeLinesOf(const std::uint8_t* in, std::size_t n, std::uint8_t* out,
                          std::uint8_t depth, Units units, bool& afterCarriageReturn) {
    static_assert(kLineBlock % (2 * U) == 0);
    // The two characters' units repeated over a block, as the bytes of the file.
    std::uint8_t feedBytes[kLineBlock];
    std::uint8_t returnBytes[kLineBlock];
    std::uint8_t pairs[2 * kLineBlock];
    for (std::size_t at = 0; at < kLineBlock; at += U) {
        PutUnit(returnBytes + at, units, kCarriageReturn);
        PutUnit(feedBytes + at, units, kLineFeed);
        PutEncodedUnit(pairs + 2 * at, units, kCarriageReturn, depth);
        PutEncodedUnit(pairs + 2 * at + U, units, kLineFeed, depth);
    }
    std::uint8_t returnUnit[U];
    PutEncodedUnit(returnUnit, units, kCarriageReturn, depth);
    // One bit of a mask for each unit: its first byte's.
    constexpr LineMask unitBits = U == 1 ? 0xFFFFu : 0x5555u;

    LineMask returnBefore = afterCarriageReturn ? 1 : 0;
    std::uint8_t* o = out;
    std::size_t i = 0;
    for (; i + kLineBlock <= n; i += kLineBlock) {
        std::uint8_t coded[2 * kLineBlock] = {};
        std::uint8_t feedFlags[kLineBlock];
        std::uint8_t returnFlags[kLineBlock];
        // Kept a loop: unrolled before it is vectorised (at -O3), it would not be.
#pragma GCC unroll 1
        for (std::size_t k = 0; k < kLineBlock; ++k) {
            const std::uint8_t x = in[i + k];
            coded[k] = EncodeByte(x, depth);
            feedFlags[k] = x == feedBytes[k];
            returnFlags[k] = x == returnBytes[k];
        }
        LineMask feeds = MaskOf(feedFlags);
        LineMask returns = MaskOf(returnFlags);
        if constexpr (U == 2) {
            feeds &= feeds >> 1;
            returns &= returns >> 1;
        }
        feeds &= unitBits;
        returns &= unitBits;
        LineMask lone = feeds & ~((returns << U) | returnBefore);
        returnBefore = returns >> (kLineBlock - U);
        if (lone == unitBits) {
            std::memcpy(o, pairs, 2 * kLineBlock);
            o += 2 * kLineBlock;
            continue;
        }
        std::memcpy(o, coded, kLineBlock);
        std::size_t added = 0;
        do {
            const auto at = static_cast<std::size_t>(std::countr_zero(lone | 1u << kLineBlock));
            std::memcpy(o + at + added, returnUnit, U);
            added += lone != 0 ? U : 0;
            std::memcpy(o + at + added, coded + at, kLineBlock);
            lone &= lone - 1;
        } while (lone != 0);
        o += kLineBlock + added;
    }
    o += EncodeLinesFrom(in, i, n, o, depth, units, afterCarriageReturn);
    return static_cast<std::size_t>(o - out);
}

std::size_t EncodeLinesPlain(const std::uint8_t* in, std::size_t n, std::uint8_t* out,
                             std::uint8_t depth, Units units, bool& afterCarriageReturn) {
    return units == Units::Bytes ? EncodeLinesOf<1>(in, n, out, depth, units, afterCarriageReturn)
                                 : EncodeLinesOf<2>(in, n, out, depth, units, afterCarriageReturn);
}

// Bytes in a block of the searches, whose answers are gathered byte by byte and looked at once.
constexpr std::size_t kSearchBlock = 32;

// Whether any of the `count` flags is set.
template <typename Flag>
bool AnySet(const Flag* flags, std::size_t count) {
    Flag any = 0;
    for (std::size_t k = 0; k < count; ++k) {
        any |= flags[k];
    }
    return any != 0;
}

bool AnyLoneLineFeedPlain(const std::uint8_t* in, std::size_t n, bool afterCarriageReturn) {
    if (n == 0) {
        return false;
    }
    // Each byte is compared with the one before it, read again: no state passes between blocks.
    std::uint8_t lone[kSearchBlock] = {};
    lone[0] = in[0] == kLineFeed && !afterCarriageReturn;
    std::size_t i = 1;
    for (; i + kSearchBlock <= n; i += kSearchBlock) {
#pragma GCC unroll 1
        for (std::size_t k = 0; k < kSearchBlock; ++k) {
            lone[k] |= (in[i + k] == kLineFeed) & (in[i + k - 1] != kCarriageReturn);
        }
    }
    return AnySet(lone, kSearchBlock) || AnyLoneLineFeedFrom(in, i, n, afterCarriageReturn);
}

// The search over 16-bit units whose low byte is the byte `kLowAt` of each two.
template <std::size_t kLowAt>
bool AnyNonTextUnitOf(const std::uint8_t* in, std::size_t n, Units units) {
    std::uint8_t found[kSearchBlock / 2] = {};
    std::size_t i = 0;
    for (; i + kSearchBlock <= n; i += kSearchBlock) {
#pragma GCC unroll 1
        for (std::size_t k = 0; k < kSearchBlock / 2; ++k) {
            found[k] |= IsNonTextCode(in[i + 2 * k + kLowAt]) & (in[i + 2 * k + 1 - kLowAt] == 0);
        }
    }
    return AnySet(found, kSearchBlock / 2) || AnyNonTextUnitFrom(in, i, n, units);
}

bool AnyNonTextUnitPlain(const std::uint8_t* in, std::size_t n, Units units) {
    if (units == Units::Bytes) {
        std::uint8_t found[kSearchBlock] = {};
        std::size_t i = 0;
        for (; i + kSearchBlock <= n; i += kSearchBlock) {
#pragma GCC unroll 1
            for (std::size_t k = 0; k < kSearchBlock; ++k) {
                found[k] |= IsNonTextCode(in[i + k]);
            }
        }
        return AnySet(found, kSearchBlock) || AnyNonTextUnitFrom(in, i, n, units);
    }
    return units == Units::Utf16BigEndian ? AnyNonTextUnitOf<1>(in, n, units)
                                          : AnyNonTextUnitOf<0>(in, n, units);
}

}  // namespace

const Kernels kPlainKernels{"plain",          EncodePlain,          DecodePlain,
                            EncodeLinesPlain, AnyLoneLineFeedPlain, AnyNonTextUnitPlain};

}  // namespace encryptor::shift
