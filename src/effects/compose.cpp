// One invitation frame in one pass over the 640x480 frame: for each source
// row of the warp, its 320 values are made once, doubled by unpacking, and
// both screen rows get the text and the band laid over them before they are
// stored. Each byte is written once, where it is shown, and never read back.
#include <cstring>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "effects/invitation.h"
#include "effects/simd.h"
#include "effects/warp.h"

namespace effects {

namespace {

constexpr int kWidth = 640;
constexpr int kWarpRows = 200;   // source rows; each makes two screen rows
constexpr int kTextRows = 400;
constexpr int kBandTop = 330;
constexpr int kFrameRows = 480;

const uint8_t* BandRow(const uint8_t* band, int row) {
    return row >= kBandTop && row < kFrameRows ? band + size_t(row - kBandTop) * kWidth : nullptr;
}

// Colour 0 of `over` shows `under`. Both are read whatever they hold, so the
// compiler can make the loops below vector selects.
inline uint8_t OverByte(uint8_t under, uint8_t over) { return over ? over : under; }

void ComposePortable(uint32_t offset, const InvitationLayers& layers, const uint8_t* frame, uint8_t* target) {
    uint8_t doubled[kWidth];
    for (int y = 0; y < kWarpRows; ++y) {
        const uint16_t* t = layers.table + 320 * y;
        const uint8_t* h = layers.heightMap + 320 * y;
        const uint8_t* texels = layers.layout->spread.data() + offset;
        // Each value goes down as one 16-bit store of itself twice: byte
        // stores cost WebAssembly a third of the frame.
        for (int x = 0; x < 320; ++x) {
            const uint16_t pair = uint16_t(uint8_t(texels[t[x]] + h[x]) * 0x0101u);
            std::memcpy(doubled + 2 * x, &pair, 2);
        }
        for (int row = 2 * y; row < 2 * y + 2; ++row) {
            const uint8_t* text = layers.canvasRows + size_t(row) * kWidth;
            const uint8_t* band = BandRow(layers.band, row);
            uint8_t* out = target + size_t(row) * kWidth;
            if (band) {
                for (int i = 0; i < kWidth; ++i) out[i] = OverByte(OverByte(doubled[i], text[i]), band[i]);
            } else {
                for (int i = 0; i < kWidth; ++i) out[i] = OverByte(doubled[i], text[i]);
            }
        }
    }
    for (int row = kTextRows; row < kFrameRows; ++row) {
        const uint8_t* band = BandRow(layers.band, row);
        const uint8_t* under = frame + size_t(row) * kWidth;
        uint8_t* out = target + size_t(row) * kWidth;
        for (int i = 0; i < kWidth; ++i) out[i] = OverByte(under[i], band[i]);
    }
}

#if defined(__x86_64__)
// A non-zero byte of `over` replaces the byte of `under`.
__attribute__((target("avx2"))) inline __m256i Over(__m256i under, const uint8_t* over) {
    const __m256i o = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(over));
    return _mm256_blendv_epi8(o, under, _mm256_cmpeq_epi8(o, _mm256_setzero_si256()));
}

__attribute__((target("avx2"))) inline void Put(uint8_t* target, size_t at, __m256i v) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(target + at), v);
}

__attribute__((target("avx2"))) void ComposeAvx2(uint32_t offset, const InvitationLayers& layers,
                                                 const uint8_t* frame, uint8_t* target) {
    const __m256i low = _mm256_set1_epi32(0xFF);
    // Four bytes are read at each texel; the spread texture has three to spare.
    const int* base = reinterpret_cast<const int*>(layers.layout->spread.data() + offset);
    const uint32_t* index = layers.layout->gatherIndex.data();
    const uint8_t* heights = layers.layout->gatherHeights.data();
    for (int y = 0; y < kWarpRows; ++y) {
        const int row0 = 2 * y, row1 = 2 * y + 1;
        const uint8_t* text0 = layers.canvasRows + size_t(row0) * kWidth;
        const uint8_t* text1 = text0 + kWidth;
        const uint8_t* band0 = BandRow(layers.band, row0);
        const uint8_t* band1 = BandRow(layers.band, row1);
        const size_t at0 = size_t(row0) * kWidth, at1 = at0 + kWidth;
        for (int x = 0; x < 320; x += 32) {
            const size_t i = size_t(320 * y + x);
            __m256i texel[4];
            for (int g = 0; g < 4; ++g) {
                const __m256i lanes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(index + i + 8 * g));
                texel[g] = _mm256_and_si256(_mm256_i32gather_epi32(base, lanes, 1), low);
            }
            // Pixels 0-7 and 16-23 in the low half, 8-15 and 24-31 in the high half.
            const __m256i v = _mm256_add_epi8(
                _mm256_packus_epi16(_mm256_packus_epi32(texel[0], texel[1]), _mm256_packus_epi32(texel[2], texel[3])),
                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(heights + i)));
            // Each pixel twice, in order: unpacking the vector with itself.
            const __m256i d0 = _mm256_unpacklo_epi8(v, v), d1 = _mm256_unpackhi_epi8(v, v);
            const int at = 2 * x;
            __m256i a0 = Over(d0, text0 + at), a1 = Over(d1, text0 + at + 32);
            __m256i b0 = Over(d0, text1 + at), b1 = Over(d1, text1 + at + 32);
            if (band0) a0 = Over(a0, band0 + at), a1 = Over(a1, band0 + at + 32);
            if (band1) b0 = Over(b0, band1 + at), b1 = Over(b1, band1 + at + 32);
            Put(target, at0 + at, a0);
            Put(target, at0 + at + 32, a1);
            Put(target, at1 + at, b0);
            Put(target, at1 + at + 32, b1);
        }
    }
    for (int row = kTextRows; row < kFrameRows; ++row) {
        const uint8_t* band = BandRow(layers.band, row);
        const size_t at = size_t(row) * kWidth;
        for (int i = 0; i < kWidth; i += 32) {
            const __m256i under = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(frame + at + i));
            Put(target, at + i, Over(under, band + i));
        }
    }
}
#endif

}  // namespace

WarpLayout MakeWarpLayout(const uint16_t* table, const uint8_t* heightMap, const uint8_t* texture,
                          size_t textureBytes) {
    WarpLayout layout;
    layout.spread.resize(kSpreadTextureBytes);
    for (size_t j = 0; j < kSpreadTextureBytes; ++j) {
        const size_t from = j <= 64000 ? j : j - 64000;
        layout.spread[j] = from < textureBytes ? texture[from] : 0;
    }
    layout.gatherIndex.resize(kWarpPixels);
    layout.gatherHeights.resize(kWarpPixels);
    for (int block = 0; block < kWarpPixels; block += 32) {
        for (int p = 0; p < 32; ++p) {
            // Gather g (of four, eight lanes each) takes pixels 0-3 and 8-11,
            // 4-7 and 12-15, 16-19 and 24-27, 20-23 and 28-31; packing the
            // four then leaves pixels 0-7 and 16-23 in the low half of the
            // vector, 8-15 and 24-31 in the high half, which is the order in
            // which unpacking a vector with itself doubles them.
            const int g = ((p >> 4) << 1) | ((p >> 2) & 1);
            const int lane = (p & 3) | (((p >> 3) & 1) << 2);
            layout.gatherIndex[size_t(block + 8 * g + lane)] = table[block + p];
            const int packed = (p & 7) | (((p >> 3) & 1) << 4) | (((p >> 4) & 1) << 3);
            layout.gatherHeights[size_t(block + packed)] = heightMap[block + p];
        }
    }
    return layout;
}

void ComposeInvitationFrameLiteral(uint32_t offset, const InvitationLayers& layers, uint8_t* frame) {
    RenderWarpLiteral(offset, layers.table, frame, layers.texture, layers.heightMap);
    OverlayTextLiteral(frame, layers.canvasRows);
    OverlayBandLiteral(frame, layers.band);
}

void ComposeInvitationFrame(uint32_t offset, const InvitationLayers& layers, uint8_t* frame, uint8_t* screen) {
    uint8_t* target = screen ? screen : frame;
#if defined(__x86_64__)
    if (UseAvx2()) return ComposeAvx2(offset, layers, frame, target);
#endif
    ComposePortable(offset, layers, frame, target);
}

}  // namespace effects
