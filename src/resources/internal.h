// What the loaders of this folder share: allocations that the test seam can refuse.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

#include "resources/pcx.h"

namespace resources::detail {

// True when the test seam says this allocation fails.
bool AllocationRefused();

// Zeroed bytes, or nothing when the heap (or the seam) says no.
inline std::unique_ptr<uint8_t[]> AllocateBytes(size_t n) {
    if (AllocationRefused()) return nullptr;
    return std::unique_ptr<uint8_t[]>(new (std::nothrow) uint8_t[n]());
}

template <class T>
std::unique_ptr<T> Allocate() {
    if (AllocationRefused()) return nullptr;
    return std::unique_ptr<T>(new (std::nothrow) T());
}

}  // namespace resources::detail
