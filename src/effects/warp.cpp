#include "effects/warp.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace effects {

void PrepareWarpPictures(uint8_t* heightMap, uint8_t* texture, size_t texturePixels) {
    for (int i = 0; i < kWarpPixels; ++i) heightMap[i] = uint8_t(int(heightMap[i] / 3.56));
    const size_t n = std::min(texturePixels, kWarpTexturePrepared);
    for (size_t i = 0; i < n; ++i) texture[i] = uint8_t(texture[i] / 2);
}

void BuildWarpTable(uint16_t* table, const uint8_t* heightMap) {
    for (int y = 0; y < 200; ++y) {
        for (int x = 0; x < 320; ++x) {
            const int i = 320 * y + x;
            const int h = heightMap[i];
            if (x == 160 && y == 100) {
                // The angle of the centre is undefined; it has its own entry.
                table[i] = uint16_t(12308 - h);
                continue;
            }
            // Double precision, each step rounded, in this order: the table
            // must come out the same to the last entry.
            const double dx = 160.0 - x;
            const double dy = 100.0 - y;
            const double a = std::atan(dy / dx);
            const double c1 = std::cos(a * 2.0);
            const double r = std::sqrt(std::sqrt(dx * dx + dy * dy));
            const double c2 = std::cos(r * 13.0 * 0.01365909849386866);
            const int32_t row = int32_t(c2 * c1 * 100.0 + 100.0) % 200;
            const int32_t col = int32_t((a + 1.570796326794896) / 3.141592653589793 * 319.0) % 320;
            table[i] = uint16_t(col + 320 * row + h - 20);
        }
    }
}

void StepWarp(WarpState& state, uint32_t position, uint32_t row) {
    const uint32_t s = row / 4;
    if (position < state.lastPosition) state.lastPosition = 0;  // the song wrapped or jumped back
    if (position == state.lastPosition + 2) {
        state.direction = -state.direction;
        state.lastPosition = position;
    }
    uint32_t step;
    if (position == state.lastPosition) step = state.direction > 0 ? 960 + s : 64960 - s;
    else step = state.direction > 0 ? 976 - s : 64944 + s;
    state.offset = (state.offset + step) % 64000;
}

void RenderWarpLiteral(uint32_t offset, const uint16_t* table, uint8_t* frame, const uint8_t* texture,
                       const uint8_t* heightMap) {
    const uint32_t limit = 64000 - offset;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x) {
            const int i = 320 * y + x;
            const uint32_t b = table[i];
            const uint32_t index = b > limit ? b - limit : b + offset;
            const uint8_t v = uint8_t(texture[index] + heightMap[i]);
            frame[(2 * y) * 640 + 2 * x] = v;
            frame[(2 * y) * 640 + 2 * x + 1] = v;
            frame[(2 * y + 1) * 640 + 2 * x] = v;
            frame[(2 * y + 1) * 640 + 2 * x + 1] = v;
        }
}

void RenderWarpPortable(uint32_t offset, const uint16_t* table, uint8_t* frame, const uint8_t* texture,
                    const uint8_t* heightMap) {
    for (int y = 0; y < 200; ++y) {
        const uint16_t* t = table + 320 * y;
        const uint8_t* h = heightMap + 320 * y;
        uint8_t* top = frame + (2 * y) * 640;
        // b > 64000 - offset is b + offset > 64000. Each source pixel goes out
        // as one 16-bit pair in the upper row; the lower row is the same 640
        // bytes again.
        for (int x = 0; x < 320; ++x) {
            uint32_t index = t[x] + offset;
            if (index > 64000u) index -= 64000u;
            const uint8_t v = uint8_t(texture[index] + h[x]);
            const uint16_t pair = uint16_t(v | v << 8);
            std::memcpy(top + 2 * x, &pair, 2);
        }
        std::memcpy(top + 640, top, 640);
    }
}

namespace {

#if defined(__x86_64__)
// Eight pixels at a time: the texture is read with a gather, which is where
// the scalar loop spends its time (one scattered load per pixel).
__attribute__((target("avx2"))) void RenderWarpRowsAvx2(uint32_t offset, const uint16_t* table, uint8_t* frame,
                                                        const uint8_t* texture, const uint8_t* heightMap) {
    const __m256i wrap = _mm256_set1_epi32(64000);
    const __m256i add = _mm256_set1_epi32(int(offset));
    const __m256i low = _mm256_set1_epi32(0xFF);
    const __m256i doubling = _mm256_set1_epi32(0x0101);
    const int* base = reinterpret_cast<const int*>(texture);
    for (int y = 0; y < 200; ++y) {
        const uint16_t* t = table + 320 * y;
        const uint8_t* h = heightMap + 320 * y;
        uint8_t* top = frame + (2 * y) * 640;
        for (int x = 0; x < 320; x += 8) {
            __m256i index = _mm256_add_epi32(
                _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(t + x))), add);
            index = _mm256_sub_epi32(index, _mm256_and_si256(_mm256_cmpgt_epi32(index, wrap), wrap));
            const __m256i texel = _mm256_and_si256(_mm256_i32gather_epi32(base, index, 1), low);
            const __m256i height = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(h + x)));
            const __m256i v = _mm256_and_si256(_mm256_add_epi32(texel, height), low);
            const __m256i pairs = _mm256_mullo_epi32(v, doubling);
            // Eight 32-bit pairs to eight 16-bit ones, in order.
            const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi32(pairs, pairs), 0x08);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(top + 2 * x), _mm256_castsi256_si128(packed));
        }
        std::memcpy(top + 640, top, 640);
    }
}

bool HasAvx2() {
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}
#endif

}  // namespace

void RenderWarp(uint32_t offset, const uint16_t* table, uint8_t* frame, const uint8_t* texture,
                const uint8_t* heightMap) {
#if defined(__x86_64__)
    if (HasAvx2()) return RenderWarpRowsAvx2(offset, table, frame, texture, heightMap);
#endif
    RenderWarpPortable(offset, table, frame, texture, heightMap);
}

}  // namespace effects
