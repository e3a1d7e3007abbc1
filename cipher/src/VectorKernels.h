// The vector kernels of this processor family, where there are any.
#pragma once

#include "cipher/ShiftKernels.h"

namespace encryptor::shift {

#if defined(__x86_64__) || defined(__i386__)
#define ENCRYPTOR_X86_KERNELS 1
extern const Kernels kSse2Kernels;
extern const Kernels kAvx2Kernels;
#endif

}  // namespace encryptor::shift
