// The x86 vector kernels: SSE2, which every x86-64 processor has, and AVX2, built for that
// instruction set by function attribute so that the rest of the program stays runnable on any
// x86-64 processor; the caller checks that the processor has it before it runs them.
#include "VectorKernels.h"

#if defined(ENCRYPTOR_X86_KERNELS)

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "ScalarShift.h"

namespace encryptor::shift {

namespace sse2 {

#define KERNEL_TARGET

struct Ops {
    using V = __m128i;
    static constexpr std::size_t kWidth = 16;
    static constexpr std::uint32_t kAllBits = 0xFFFFu;

    static V Load(const std::uint8_t* at) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    }
    static void Store(std::uint8_t* at, V v) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(at), v);
    }
    static V Splat8(std::uint8_t b) { return _mm_set1_epi8(static_cast<char>(b)); }
    static V Splat16(std::uint32_t u) { return _mm_set1_epi16(static_cast<short>(u)); }
    static V Splat32(std::uint32_t u) { return _mm_set1_epi32(static_cast<int>(u)); }
    static V Add8(V a, V b) { return _mm_add_epi8(a, b); }
    static V Sub8(V a, V b) { return _mm_sub_epi8(a, b); }
    static V Max8(V a, V b) { return _mm_max_epu8(a, b); }
    static V Min8(V a, V b) { return _mm_min_epu8(a, b); }
    static V Eq8(V a, V b) { return _mm_cmpeq_epi8(a, b); }
    static V Eq16(V a, V b) { return _mm_cmpeq_epi16(a, b); }
    static V AndNot(V a, V b) { return _mm_andnot_si128(a, b); }
    static V Or(V a, V b) { return _mm_or_si128(a, b); }
    static std::uint32_t Mask(V v) { return static_cast<std::uint32_t>(_mm_movemask_epi8(v)); }
};

#include "VectorLoops.inc"

#undef KERNEL_TARGET

}  // namespace sse2

namespace avx2 {

#define KERNEL_TARGET __attribute__((target("avx2")))

struct Ops {
    using V = __m256i;
    static constexpr std::size_t kWidth = 32;
    static constexpr std::uint32_t kAllBits = 0xFFFFFFFFu;

    KERNEL_TARGET static V Load(const std::uint8_t* at) {
        return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
    }
    KERNEL_TARGET static void Store(std::uint8_t* at, V v) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(at), v);
    }
    KERNEL_TARGET static V Splat8(std::uint8_t b) { return _mm256_set1_epi8(static_cast<char>(b)); }
    KERNEL_TARGET static V Splat16(std::uint32_t u) {
        return _mm256_set1_epi16(static_cast<short>(u));
    }
    KERNEL_TARGET static V Splat32(std::uint32_t u) {
        return _mm256_set1_epi32(static_cast<int>(u));
    }
    KERNEL_TARGET static V Add8(V a, V b) { return _mm256_add_epi8(a, b); }
    KERNEL_TARGET static V Sub8(V a, V b) { return _mm256_sub_epi8(a, b); }
    KERNEL_TARGET static V Max8(V a, V b) { return _mm256_max_epu8(a, b); }
    KERNEL_TARGET static V Min8(V a, V b) { return _mm256_min_epu8(a, b); }
    KERNEL_TARGET static V Eq8(V a, V b) { return _mm256_cmpeq_epi8(a, b); }
    KERNEL_TARGET static V Eq16(V a, V b) { return _mm256_cmpeq_epi16(a, b); }
    KERNEL_TARGET static V AndNot(V a, V b) { return _mm256_andnot_si256(a, b); }
    KERNEL_TARGET static V Or(V a, V b) { return _mm256_or_si256(a, b); }
    KERNEL_TARGET static std::uint32_t Mask(V v) {
        return static_cast<std::uint32_t>(_mm256_movemask_epi8(v));
    }
};

#include "VectorLoops.inc"

// Where each of the 16 bytes that 8 bytes of text become comes from, for every pattern of line
// feeds among the 8 that lack their carriage return: a byte's own place (0 to 7), or 8, where
// the encoded carriage return is. The bytes past the pattern's size are never kept.
struct Spread {
    std::uint8_t from[256][16];
    std::uint8_t size[256];
};

constexpr Spread MakeSpread() {
    Spread spread{};
    for (unsigned lone = 0; lone < 256; ++lone) {
        unsigned made = 0;
        for (unsigned at = 0; at < 8; ++at) {
            if ((lone >> at) & 1) {
                spread.from[lone][made++] = 8;
            }
            spread.from[lone][made++] = static_cast<std::uint8_t>(at);
        }
        spread.size[lone] = static_cast<std::uint8_t>(made);
    }
    return spread;
}

alignas(64) constexpr Spread kSpread = MakeSpread();

// Stores the 8 bytes of `group` with a carriage return before each lone line feed of `pattern`;
// answers where the next bytes go.
KERNEL_TARGET inline std::uint8_t* SpreadGroup(std::uint8_t* o, __m128i group, unsigned pattern) {
    const __m128i from = _mm_load_si128(reinterpret_cast<const __m128i*>(kSpread.from[pattern]));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm_shuffle_epi8(group, from));
    return o + kSpread.size[pattern];
}

// The copying encoder for bytes, without a branch on where the line ends are: every 8 bytes,
// encoded, are spread over 16 by one shuffle (of SSSE3, which every AVX2 processor has) that puts
// the encoded carriage return before each lone line feed, and the output moves on by what the
// pattern made. Ordinary text has a line end in about every other vector, so a branch on it would
// be mispredicted half the time; only a vector of nothing but lone line feeds, a run of empty
// lines, which comes in runs, takes a branch of its own.
KERNEL_TARGET std::size_t EncodeByteLines(const std::uint8_t* in, std::size_t n, std::uint8_t* out,
                                          std::uint8_t depth, bool& afterCarriageReturn) {
    const Shift s = EncodeShift(depth);
    const V lineFeed = Ops::Splat8(kLineFeed);
    const V carriageReturn = Ops::Splat8(kCarriageReturn);
    const __m128i codedReturns =
        _mm_set1_epi8(static_cast<char>(EncodeByte(kCarriageReturn, depth)));
    const V pairs = Ops::Splat16(static_cast<std::uint32_t>(EncodeByte(kLineFeed, depth)) << 8 |
                                 EncodeByte(kCarriageReturn, depth));
    std::uint32_t returnBefore = afterCarriageReturn ? 1 : 0;
    std::uint8_t* o = out;
    std::size_t i = 0;
    for (; i + W <= n; i += W) {
        const V x = Ops::Load(in + i);
        const V coded = EncodeVector(x, s);
        const std::uint32_t feeds = Ops::Mask(Ops::Eq8(x, lineFeed));
        const std::uint32_t returns = Ops::Mask(Ops::Eq8(x, carriageReturn));
        const std::uint32_t lone = feeds & ~((returns << 1) | returnBefore);
        returnBefore = returns >> 31;
        if (lone == Ops::kAllBits) {
            // A run of empty lines: pairs of the two encoded units.
            Ops::Store(o, pairs);
            Ops::Store(o + W, pairs);
            o += 2 * W;
            continue;
        }
        const __m128i low = _mm256_castsi256_si128(coded);
        const __m128i high = _mm256_extracti128_si256(coded, 1);
        // Each 8 bytes with the carriage returns after them, where the shuffle finds one.
        o = SpreadGroup(o, _mm_unpacklo_epi64(low, codedReturns), lone & 0xFFu);
        o = SpreadGroup(o, _mm_unpackhi_epi64(low, codedReturns), (lone >> 8) & 0xFFu);
        o = SpreadGroup(o, _mm_unpacklo_epi64(high, codedReturns), (lone >> 16) & 0xFFu);
        o = SpreadGroup(o, _mm_unpackhi_epi64(high, codedReturns), lone >> 24);
    }
    o += EncodeLinesFrom(in, i, n, o, depth, Units::Bytes, afterCarriageReturn);
    return static_cast<std::size_t>(o - out);
}

KERNEL_TARGET std::size_t EncodeAnyLines(const std::uint8_t* in, std::size_t n, std::uint8_t* out,
                                         std::uint8_t depth, Units units,
                                         bool& afterCarriageReturn) {
    return units == Units::Bytes ? EncodeByteLines(in, n, out, depth, afterCarriageReturn)
                                 : EncodeLinesOf<2>(in, n, out, depth, units, afterCarriageReturn);
}

#undef KERNEL_TARGET

}  // namespace avx2

const Kernels kSse2Kernels{"sse2",
                           sse2::Encode,
                           sse2::Decode,
                           sse2::EncodeLines,
                           sse2::AnyLoneLineFeed,
                           sse2::AnyNonTextUnit};
const Kernels kAvx2Kernels{"avx2",
                           avx2::Encode,
                           avx2::Decode,
                           avx2::EncodeAnyLines,
                           avx2::AnyLoneLineFeed,
                           avx2::AnyNonTextUnit};

}  // namespace encryptor::shift

#endif
