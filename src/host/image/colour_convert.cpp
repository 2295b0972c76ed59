/*
 * Turns 8-bit palette indices into 32-bit colours, one lookup per pixel, choosing at each call
 * between an AVX2 gather loop and a plain loop. The choice rests on the CPU check and a
 * process-wide switch that tests can turn off. With the switch off, both paths can be run on one
 * machine and compared against the literal loop.
 */
#include "host/image/colour_convert.h"

#include "host/cpu_features.h"

#include <atomic>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace host {

namespace {

// Relaxed order is enough here because the flag guards no other data.
std::atomic<bool> gAllowAvx2{true};

// Without gathers a lookup is a load and a store whatever the loop looks
// like: the plain loop is as quick as any unrolling measured.
void ConvertPortable(const uint8_t* indices, size_t count, const uint32_t palette[256], uint32_t* out) {
    for (size_t i = 0; i < count; ++i) out[i] = palette[indices[i]];
}

#if defined(__x86_64__)
// Thirty-two pixels a step: four gathers of eight colours each.
__attribute__((target("avx2"))) void ConvertAvx2(const uint8_t* indices, size_t count, const uint32_t palette[256],
                                                 uint32_t* out) {
    const int* table = reinterpret_cast<const int*>(palette);
    size_t i = 0;
    for (; i + 32 <= count; i += 32) {
        const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(indices + i));
        const __m128i low = _mm256_castsi256_si128(bytes), high = _mm256_extracti128_si256(bytes, 1);
        // Each 8-byte group is widened to eight 32-bit indices. Shifting a half right by 8 bytes
        // brings its upper group down, so the four vectors cover bytes 0-7, 8-15, 16-23 and 24-31
        // in order. With scale 4, each index picks one uint32_t of the palette.
        const __m256i index[4] = {_mm256_cvtepu8_epi32(low), _mm256_cvtepu8_epi32(_mm_srli_si128(low, 8)),
                                  _mm256_cvtepu8_epi32(high), _mm256_cvtepu8_epi32(_mm_srli_si128(high, 8))};
        for (int g = 0; g < 4; ++g)
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i + size_t(8 * g)),
                                _mm256_i32gather_epi32(table, index[g], 4));
    }
    // This handles the tail of fewer than 32 pixels: with count 70, two steps cover 64 pixels and
    // the plain loop does the last 6.
    ConvertPortable(indices + i, count - i, palette, out + i);
}
#endif

}  // namespace

void ConvertIndexedToArgbLiteral(const uint8_t* indices, size_t count, const uint32_t palette[256], uint32_t* out) {
    for (size_t i = 0; i < count; ++i) out[i] = palette[indices[i]];
}

void AllowAvx2Conversion(bool allow) { gAllowAvx2.store(allow, std::memory_order_relaxed); }

bool ConversionUsesAvx2() { return CpuHasAvx2() && gAllowAvx2.load(std::memory_order_relaxed); }

void ConvertIndexedToArgb(const uint8_t* indices, size_t count, const uint32_t palette[256], uint32_t* out) {
#if defined(__x86_64__)
    if (ConversionUsesAvx2()) return ConvertAvx2(indices, count, palette, out);
#endif
    ConvertPortable(indices, count, palette, out);
}

}  // namespace host
