#include "effects/simd.h"

#include <atomic>

namespace effects {

namespace {
std::atomic<bool> gAllowed{true};
}

bool CpuHasAvx2() {
#if defined(__x86_64__)
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
#else
    return false;
#endif
}

void AllowAvx2(bool allow) { gAllowed.store(allow, std::memory_order_relaxed); }

bool UseAvx2() { return CpuHasAvx2() && gAllowed.load(std::memory_order_relaxed); }

}  // namespace effects
