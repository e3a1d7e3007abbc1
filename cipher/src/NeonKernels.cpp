// The Arm vector kernels: NEON (Advanced SIMD), which every 64-bit Arm processor has.
#include "KernelSets.h"

#if defined(ENCRYPTOR_NEON_KERNELS)

#include <arm_neon.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "LineSpread.h"
#include "ScalarShift.h"

namespace encryptor::shift {

namespace neon {

#define KERNEL_TARGET

// V and Half are one type here: a NEON register is 16 bytes, enough for two groups of 8 bytes or
// for one group with 8 more bytes beside it.
struct Ops {
    using V = uint8x16_t;
    using Half = uint8x16_t;
    static constexpr std::size_t kWidth = 16;
    static constexpr std::uint32_t kAllBits = 0xFFFFu;

    static V Load(const std::uint8_t* at) { return vld1q_u8(at); }
    static void Store(std::uint8_t* at, V v) { vst1q_u8(at, v); }
    static V Splat8(std::uint8_t b) { return vdupq_n_u8(b); }
    // The cast keeps the low 16 bits of `u`. On a little-endian processor the low byte comes first
    // in memory: 0x0A0D fills the vector with 0D 0A 0D 0A.
    static V Splat16(std::uint32_t u) {
        return vreinterpretq_u8_u16(vdupq_n_u16(static_cast<std::uint16_t>(u)));
    }
    static V Splat32(std::uint32_t u) { return vreinterpretq_u8_u32(vdupq_n_u32(u)); }
    static V Add8(V a, V b) { return vaddq_u8(a, b); }
    static V Sub8(V a, V b) { return vsubq_u8(a, b); }
    static V Max8(V a, V b) { return vmaxq_u8(a, b); }
    static V Min8(V a, V b) { return vminq_u8(a, b); }
    static V Eq8(V a, V b) { return vceqq_u8(a, b); }
    static V Eq16(V a, V b) {
        return vreinterpretq_u8_u16(vceqq_u16(vreinterpretq_u16_u8(a), vreinterpretq_u16_u8(b)));
    }
    static V And(V a, V b) { return vandq_u8(a, b); }
    // vbicq_u8 inverts its second operand, so the two are swapped to give (not a) and b, as the
    // x86 AndNot does.
    static V AndNot(V a, V b) { return vbicq_u8(b, a); }
    static V Or(V a, V b) { return vorrq_u8(a, b); }
    static V UnitBytesUp(V v) {
        return vreinterpretq_u8_u16(vshlq_n_u16(vreinterpretq_u16_u8(v), 8));
    }
    static V UnitBytesDown(V v) {
        return vreinterpretq_u8_u16(vshrq_n_u16(vreinterpretq_u16_u8(v), 8));
    }
    // NEON has no instruction that gathers the bytes' top bits: each byte of a comparison's answer
    // keeps the bit of its place within its 8, and three pairwise additions sum each 8 into one.
    static std::uint32_t Mask(V v) {
        static constexpr std::uint8_t kPlaces[16] = {1, 2, 4, 8, 16, 32, 64, 128,
                                                     1, 2, 4, 8, 16, 32, 64, 128};
        // `v` must hold 0x00 or 0xFF in each byte. With bytes 0 and 9 set, the places kept are 1
        // and 2, and the sums make 0x0201. No sum carries, as the places of one half add up to 255
        // at most.
        uint8x16_t bits = vandq_u8(v, vld1q_u8(kPlaces));
        bits = vpaddq_u8(bits, bits);
        bits = vpaddq_u8(bits, bits);
        bits = vpaddq_u8(bits, bits);
        return vgetq_lane_u16(vreinterpretq_u16_u8(bits), 0);
    }

    static Half LoadHalf(const std::uint8_t* at) { return vld1q_u8(at); }
    static void StoreHalf(std::uint8_t* at, Half v) { vst1q_u8(at, v); }
    static Half SplatHalf(std::uint8_t b) { return vdupq_n_u8(b); }
    // An index of 16 or more gives 0; 0 to 15 pick the same bytes as the x86 shuffle.
    static Half Shuffle(Half v, Half from) { return vqtbl1q_u8(v, from); }
    static void Groups(V v, Half rest, Half* groups) {
        // Both groups take the low half of `rest`, where the x86 versions take its high half for
        // every second group, so they agree only if its halves are equal.
        groups[0] = vcombine_u8(vget_low_u8(v), vget_low_u8(rest));
        groups[1] = vcombine_u8(vget_high_u8(v), vget_low_u8(rest));
    }
};

#include "VectorLoops.inc"
// After the loops it builds on.
#include "SpreadLoops.inc"

#undef KERNEL_TARGET

}  // namespace neon

const Kernels kNeonKernels{"neon",
                           neon::Encode,
                           neon::Decode,
                           neon::EncodeLinesBySpread,
                           neon::AnyLoneLineFeed,
                           neon::AnyNonTextUnit};

}  // namespace encryptor::shift

#endif
