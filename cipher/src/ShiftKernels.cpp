/*
 * Chooses the set of kernels that runs. The sets this processor can run are gathered once, the
 * plain one first, and the last of them is in use until Use puts another in its place; Current
 * reads that choice.
 */
#include "cipher/ShiftKernels.h"

#include <atomic>
#include <stdexcept>

#include "KernelSets.h"
#include "cipher/dsEncrypt.h"

namespace encryptor::shift {

namespace {

std::vector<const Kernels*> FindAvailable() {
    std::vector<const Kernels*> found{&kPlainKernels};
#if defined(ENCRYPTOR_X86_KERNELS)
    // Must come before the checks if this runs in a static initialiser, when the processor's
    // features may not have been read yet.
    __builtin_cpu_init();
    if (__builtin_cpu_supports("sse2")) {
        found.push_back(&kSse2Kernels);
    }
    if (__builtin_cpu_supports("ssse3")) {
        found.push_back(&kSsse3Kernels);
    }
    if (__builtin_cpu_supports("avx2")) {
        found.push_back(&kAvx2Kernels);
    }
#endif
#if defined(ENCRYPTOR_NEON_KERNELS)
    found.push_back(&kNeonKernels);
#endif
    return found;
}

std::atomic<const Kernels*>& InUse() {
    static std::atomic<const Kernels*> inUse{Available().back()};
    return inUse;
}

}  // namespace

std::uint8_t Normalised(std::int16_t& depth) {
    if (depth < 0) {
        throw std::invalid_argument("negative shift");
    }
    // The caller's variable changes too: 0 becomes the default depth, and a depth above the
    // maximum is cut to it.
    if (depth == 0) {
        depth = dsEncrypt::DefaultDepth;
    }
    if (depth > dsEncrypt::MaxDepth) {
        depth = dsEncrypt::MaxDepth;
    }
    return static_cast<std::uint8_t>(depth);
}

const std::vector<const Kernels*>& Available() {
    static const std::vector<const Kernels*> available = FindAvailable();
    return available;
}

const Kernels& Current() {
    return *InUse().load(std::memory_order_relaxed);
}

const Kernels& Use(const Kernels& kernels) {
    return *InUse().exchange(&kernels, std::memory_order_relaxed);
}

}  // namespace encryptor::shift
