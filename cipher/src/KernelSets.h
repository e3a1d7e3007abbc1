// The sets of kernels: the plain one, which every processor runs, and the vector ones of this
// processor family, where there are any.
#pragma once

#include "cipher/ShiftKernels.h"

namespace encryptor::shift {

extern const Kernels kPlainKernels;

#if defined(__x86_64__) || defined(__i386__)
#define ENCRYPTOR_X86_KERNELS 1
// SSE2, which every x86-64 processor has; SSSE3 and AVX2, built for those instruction sets by
// function attribute and run only where the processor has them.
extern const Kernels kSse2Kernels;
extern const Kernels kSsse3Kernels;
extern const Kernels kAvx2Kernels;
#endif

#if defined(__aarch64__) && defined(__ARM_NEON) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
#define ENCRYPTOR_NEON_KERNELS 1
// NEON, which every 64-bit Arm processor has.
extern const Kernels kNeonKernels;
#endif

}  // namespace encryptor::shift
