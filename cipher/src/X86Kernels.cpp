// The x86 vector kernels: SSE2, which every x86-64 processor has, then SSSE3 and AVX2, built for
// those instruction sets by function attribute so that the rest of the program stays runnable on
// any x86-64 processor; the caller checks that the processor has them before it runs them.
#include "KernelSets.h"

#if defined(ENCRYPTOR_X86_KERNELS)

#include <immintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "LineSpread.h"
#include "ScalarShift.h"

namespace encryptor::shift {

namespace sse2 {

#define KERNEL_TARGET

// Without Half, Shuffle and Groups, as SSE2 has no shuffle of bytes by a vector of indices; this
// namespace therefore includes the vector loops but not the spreading ones.
struct Ops {
    using V = __m128i;
    static constexpr std::size_t kWidth = 16;
    static constexpr std::uint32_t kAllBits = 0xFFFFu;

    // The unaligned load and store: `at` may be any byte address, as a caller's buffer need not
    // start on a multiple of 16.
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
    // Unsigned, which SSE2's ordered comparisons of bytes are not: Eq8(Max8(a, b), a) is set where
    // a >= b, also for bytes of 128 and more.
    static V Max8(V a, V b) { return _mm_max_epu8(a, b); }
    static V Min8(V a, V b) { return _mm_min_epu8(a, b); }
    static V Eq8(V a, V b) { return _mm_cmpeq_epi8(a, b); }
    static V Eq16(V a, V b) { return _mm_cmpeq_epi16(a, b); }
    static V And(V a, V b) { return _mm_and_si128(a, b); }
    // The first operand is the inverted one: 0x0F and 0xFF give 0xF0. Swapping the arguments
    // changes the answer.
    static V AndNot(V a, V b) { return _mm_andnot_si128(a, b); }
    static V Or(V a, V b) { return _mm_or_si128(a, b); }
    // Each 16-bit unit's low byte moved to its high byte, or the high byte to the low one.
    static V UnitBytesUp(V v) { return _mm_slli_epi16(v, 8); }
    // A logical shift, which fills with zeros: the unit 0x8D00 becomes 0x008D, not 0xFF8D.
    static V UnitBytesDown(V v) { return _mm_srli_epi16(v, 8); }
    // Bit k is the top bit of byte k, so a comparison that holds in bytes 0 and 3 alone gives
    // 0x0009. The bits above 15 are 0, which is why a full match equals kAllBits.
    static std::uint32_t Mask(V v) { return static_cast<std::uint32_t>(_mm_movemask_epi8(v)); }
};

#include "VectorLoops.inc"

#undef KERNEL_TARGET

}  // namespace sse2

namespace ssse3 {

// The loops are compiled anew in each namespace, with that namespace's Ops and target. A function
// that uses an intrinsic of a newer instruction set needs the attribute, or the compiler refuses
// to inline the intrinsic into it.
#define KERNEL_TARGET __attribute__((target("ssse3")))

// What it inherits is plain SSE2 and needs no attribute: a function built for SSSE3 may inline one
// built for less, but not the other way round.
struct Ops : sse2::Ops {
    using Half = __m128i;

    static Half LoadHalf(const std::uint8_t* at) { return Load(at); }
    static void StoreHalf(std::uint8_t* at, Half v) { Store(at, v); }
    static Half SplatHalf(std::uint8_t b) { return Splat8(b); }
    // For indices 0 to 15, which pick a byte of `v`; an index with its top bit set gives 0
    // instead.
    KERNEL_TARGET static Half Shuffle(Half v, Half from) { return _mm_shuffle_epi8(v, from); }
    // Each group is 8 bytes of `v` followed by 8 of `rest`, so in a shuffle the indices 0 to 7
    // reach the text and 8 to 15 reach `rest`. `groups` needs room for kWidth / 8 entries, here 2.
    static void Groups(V v, Half rest, Half* groups) {
        groups[0] = _mm_unpacklo_epi64(v, rest);
        groups[1] = _mm_unpackhi_epi64(v, rest);
    }
};

#include "VectorLoops.inc"
// After the loops it builds on.
#include "SpreadLoops.inc"

#undef KERNEL_TARGET

}  // namespace ssse3

namespace avx2 {

#define KERNEL_TARGET __attribute__((target("avx2")))

// Half stays at 16 bytes although V has 32: the 256-bit byte shuffle cannot move a byte from one
// 128-bit lane to the other, so each group of 8 is handled in a register of its own.
struct Ops {
    using V = __m256i;
    using Half = __m128i;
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
    KERNEL_TARGET static V And(V a, V b) { return _mm256_and_si256(a, b); }
    KERNEL_TARGET static V AndNot(V a, V b) { return _mm256_andnot_si256(a, b); }
    KERNEL_TARGET static V Or(V a, V b) { return _mm256_or_si256(a, b); }
    KERNEL_TARGET static V UnitBytesUp(V v) { return _mm256_slli_epi16(v, 8); }
    KERNEL_TARGET static V UnitBytesDown(V v) { return _mm256_srli_epi16(v, 8); }
    // The intrinsic answers a signed int, negative when byte 31 is set. As an unsigned value, a
    // shift to the right brings in zeros.
    KERNEL_TARGET static std::uint32_t Mask(V v) {
        return static_cast<std::uint32_t>(_mm256_movemask_epi8(v));
    }

    KERNEL_TARGET static Half LoadHalf(const std::uint8_t* at) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    }
    KERNEL_TARGET static void StoreHalf(std::uint8_t* at, Half v) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(at), v);
    }
    KERNEL_TARGET static Half SplatHalf(std::uint8_t b) {
        return _mm_set1_epi8(static_cast<char>(b));
    }
    KERNEL_TARGET static Half Shuffle(Half v, Half from) { return _mm_shuffle_epi8(v, from); }
    KERNEL_TARGET static void Groups(V v, Half rest, Half* groups) {
        // Split into lanes first, so that the groups come in the order of the text: bytes 0 to 7,
        // 8 to 15, 16 to 23 and 24 to 31. The 256-bit unpack would put bytes 0 to 7 and 16 to 23
        // into one register. `groups` needs room for 4.
        const Half low = _mm256_castsi256_si128(v);
        const Half high = _mm256_extracti128_si256(v, 1);
        groups[0] = _mm_unpacklo_epi64(low, rest);
        groups[1] = _mm_unpackhi_epi64(low, rest);
        groups[2] = _mm_unpacklo_epi64(high, rest);
        groups[3] = _mm_unpackhi_epi64(high, rest);
    }
};

#include "VectorLoops.inc"
// After the loops it builds on.
#include "SpreadLoops.inc"

#undef KERNEL_TARGET

}  // namespace avx2

// The fields are filled by position, so the order of the functions here must follow that of
// Kernels.
const Kernels kSse2Kernels{"sse2",
                           sse2::Encode,
                           sse2::Decode,
                           sse2::EncodeLines,
                           sse2::AnyLoneLineFeed,
                           sse2::AnyNonTextUnit};
const Kernels kSsse3Kernels{"ssse3",
                            ssse3::Encode,
                            ssse3::Decode,
                            ssse3::EncodeLinesBySpread,
                            ssse3::AnyLoneLineFeed,
                            ssse3::AnyNonTextUnit};
// Its spreading uses the SSSE3 shuffle too, which needs no check of its own, as every processor
// with AVX2 has SSSE3.
const Kernels kAvx2Kernels{"avx2",
                           avx2::Encode,
                           avx2::Decode,
                           avx2::EncodeLinesBySpread,
                           avx2::AnyLoneLineFeed,
                           avx2::AnyNonTextUnit};

}  // namespace encryptor::shift

#endif
