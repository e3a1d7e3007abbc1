// Runs a test body once with each set of coding kernels this processor has, the one in use put
// back afterwards.
#pragma once

#include <gtest/gtest.h>

#include "cipher/ShiftKernels.h"

template <typename Body>
void ForEachKernel(Body body) {
    for (const encryptor::shift::Kernels* kernels : encryptor::shift::Available()) {
        SCOPED_TRACE(kernels->name);
        const encryptor::shift::Kernels& before = encryptor::shift::Use(*kernels);
        body(*kernels);
        encryptor::shift::Use(before);
    }
}
