// What the processor offers beyond the baseline, asked once, for the
// kernels that choose their path at run time.
#pragma once

namespace host {

inline bool CpuHasAvx2() {
#if defined(__x86_64__)
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
#else
    return false;
#endif
}

}  // namespace host
