// A fast benchmark run with the effects' portable paths forced, as a machine
// without AVX2 runs them.
#pragma once

#include <benchmark/benchmark.h>

#include "effects/simd.h"

template <void (*kBenchmark)(benchmark::State&)>
void PortablePath(benchmark::State& state) {
    effects::AllowAvx2(false);
    kBenchmark(state);
    effects::AllowAvx2(true);
}
