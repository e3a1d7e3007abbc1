#include "cipher/ShiftKernels.h"

#include <atomic>
#include <stdexcept>

#include "ScalarShift.h"
#include "VectorKernels.h"
#include "cipher/dsEncrypt.h"

namespace encryptor::shift {

namespace {

void EncodePlain(const std::uint8_t* in, std::uint8_t* out, std::size_t n, std::uint8_t depth) {
    for (std::size_t i = 0; i < n; ++i) {
        out[i] = EncodeByte(in[i], depth);
    }
}

void DecodePlain(const std::uint8_t* in, std::uint8_t* out, std::size_t n, std::uint8_t depth) {
    for (std::size_t i = 0; i < n; ++i) {
        out[i] = DecodeByte(in[i], depth);
    }
}

std::size_t EncodeLinesPlain(const std::uint8_t* in, std::size_t n, std::uint8_t* out,
                             std::uint8_t depth, Units units, bool& afterCarriageReturn) {
    return EncodeLinesFrom(in, 0, n, out, depth, units, afterCarriageReturn);
}

bool AnyLoneLineFeedPlain(const std::uint8_t* in, std::size_t n, bool afterCarriageReturn) {
    return AnyLoneLineFeedFrom(in, 0, n, afterCarriageReturn);
}

bool AnyNonTextUnitPlain(const std::uint8_t* in, std::size_t n, Units units) {
    return AnyNonTextUnitFrom(in, 0, n, units);
}

const Kernels kPlainKernels{"plain",          EncodePlain,          DecodePlain,
                            EncodeLinesPlain, AnyLoneLineFeedPlain, AnyNonTextUnitPlain};

std::vector<const Kernels*> FindAvailable() {
    std::vector<const Kernels*> found{&kPlainKernels};
#if defined(ENCRYPTOR_X86_KERNELS)
    __builtin_cpu_init();
    if (__builtin_cpu_supports("sse2")) {
        found.push_back(&kSse2Kernels);
    }
    if (__builtin_cpu_supports("avx2")) {
        found.push_back(&kAvx2Kernels);
    }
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
