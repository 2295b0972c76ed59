// Runs a check once per vector path this machine can take: the portable one
// always, the AVX2 one where the CPU has it.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "effects/simd.h"

template <typename Check>
void ForEachDispatchPath(Check check) {
    for (bool avx2 : {false, true}) {
        if (avx2 && !effects::CpuHasAvx2()) continue;
        effects::AllowAvx2(avx2);
        SCOPED_TRACE(avx2 ? "avx2 path" : "portable path");
        check();
        effects::AllowAvx2(true);
    }
}
