/*
 * AVX2 paths run only where the CPU reports AVX2 and the switch, on until AllowAvx2(false), still
 * allows them.
 */
#include "effects/simd.h"

#include <atomic>

#include "host/cpu_features.h"

namespace effects {

namespace {
std::atomic<bool> gAllowed{true};
}

bool CpuHasAvx2() { return host::CpuHasAvx2(); }

void AllowAvx2(bool allow) { gAllowed.store(allow, std::memory_order_relaxed); }

bool UseAvx2() { return CpuHasAvx2() && gAllowed.load(std::memory_order_relaxed); }

}  // namespace effects
