// 8-bit pictures to 32-bit colour for a window that cannot look the palette
// up itself, and for screenshots: one table lookup per pixel.
#pragma once

#include <cstddef>
#include <cstdint>

namespace host {

// out[i] = palette[indices[i]] for `count` pixels, with the machine's vector
// instructions where it has them.
void ConvertIndexedToArgb(const uint8_t* indices, size_t count, const uint32_t palette[256], uint32_t* out);
// The plain loop, for tests and benchmarks.
void ConvertIndexedToArgbLiteral(const uint8_t* indices, size_t count, const uint32_t palette[256], uint32_t* out);
// False holds the AVX2 path back, so that tests run the portable one on any machine.
void AllowAvx2Conversion(bool allow);
bool ConversionUsesAvx2();

}  // namespace host
