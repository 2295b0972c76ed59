#include "host/image/crt_look.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "host/cpu_features.h"

namespace host {

float CrtBeamShare(int destHeight, int lines) {
    if (lines <= 0) return 0.0f;
    return std::clamp((float(destHeight) / float(lines) - 1.5f) / 1.5f, 0.0f, 1.0f);
}

// Pixel (i, j) of the destination is sampled at its centre, (i + 0.5, j +
// 0.5), as a GPU samples a fragment.
void CrtLook::Prepare(int pictureW, int pictureH, int destW, int destH) {
    if (pictureW == pictureW_ && pictureH == pictureH_ && destW == destW_ && destH == destH_) return;
    pictureW_ = pictureW;
    pictureH_ = pictureH;
    destW_ = destW;
    destH_ = destH;
    columns_.resize(size_t(destW));
    for (int i = 0; i < destW; ++i) {
        const float at = (float(i) + 0.5f) / float(destW);
        const float x = at * float(pictureW) - 0.5f;
        const float x0 = std::floor(x);
        const float f = x - x0;
        const float eased = f * f * (3.0f - 2.0f * f);  // smoothstep: the beam dwells on each pixel
        Column& c = columns_[size_t(i)];
        c.first = std::clamp(int(x0), 0, pictureW - 1);
        c.second = std::clamp(int(x0) + 1, 0, pictureW - 1);
        c.weight = uint16_t(std::lround(eased * 256.0f));
        c.nearest = std::clamp(int(std::floor(at * float(pictureW))), 0, pictureW - 1);
    }
    // Output rows repeat their distance from a line's centre every few
    // lines: the beam's tables are made once for each distance.
    const int lines = CrtLines(pictureH);
    rows_.resize(size_t(destH));
    beams_.clear();
    std::vector<float> made;
    for (int j = 0; j < destH; ++j) {
        const float at = (float(j) + 0.5f) / float(destH);
        const float line = at * float(lines);
        const float across = line - std::floor(line) - 0.5f;
        Row& r = rows_[size_t(j)];
        r.row = std::clamp(int(std::floor(line * float(pictureH) / float(lines))), 0, pictureH - 1);
        r.nearest = std::clamp(int(std::floor(at * float(pictureH))), 0, pictureH - 1);
        const auto found = std::find(made.begin(), made.end(), across);
        r.beam = int(found - made.begin());
        if (found != made.end()) continue;
        made.push_back(across);
        for (int m = 0; m < 256; ++m) {
            const float width = kCrtBeamNarrow + (kCrtBeamWide - kCrtBeamNarrow) * (float(m) / 255.0f);
            const float beam = std::exp(-0.5f * across * across / (width * width)) * kCrtBeamGain;
            beams_.push_back(uint32_t(std::lround(std::sqrt(beam) * 16384.0f)));
        }
    }
    swept_.resize(size_t(destW) * 4);
    plain_.resize(size_t(destW) * 4);
    factor_.resize(size_t(destW) * 4);
    brightest_.resize(size_t(destW));
    sweptRow_ = plainRow_ = -1;
}

void CrtLook::BlendRow(const uint8_t* row, const uint32_t colour[256]) {
    const size_t w = columns_.size();
    for (size_t i = 0; i < w; ++i) {
        const Column& c = columns_[i];
        const uint32_t a = colour[row[c.first]], b = colour[row[c.second]];
        const uint32_t wb = c.weight, wa = 256 - wb;
        uint32_t top = 0;
        for (int k = 0; k < 3; ++k) {  // blue, green, red
            const uint32_t v = ((a >> (8 * k)) & 0xFF) * wa + ((b >> (8 * k)) & 0xFF) * wb;
            swept_[4 * i + size_t(k)] = uint16_t(v);
            top = std::max(top, v);
        }
        swept_[4 * i + 3] = 0;
        brightest_[i] = uint8_t((top + 128) >> 8);
    }
}

namespace {

// One output row from its swept and plain pixels (blue, green, red, 0 each)
// and each channel's beam factor: elementwise, for the vector unit. Built
// once more for AVX2 and chosen at run time by hand: an ifunc
// (target_clones) resolves before ThreadSanitizer's runtime is up and
// crashes it, and clang 14 cannot call one from another file.
__attribute__((always_inline)) inline void LightRowBody(const uint16_t* __restrict swept, const uint16_t* __restrict plain,
                         const uint32_t* __restrict factor, uint32_t share, size_t n, uint8_t* __restrict out) {
    for (size_t e = 0; e < n; ++e) {
        const uint32_t lit = std::min<uint32_t>((uint32_t(swept[e]) * factor[e] + (1u << 21)) >> 22, 255);
        out[e] = uint8_t((uint32_t(plain[e]) * (256 - share) + lit * share + 128) >> 8);
    }
}

#if defined(__x86_64__)
__attribute__((target("avx2"))) void LightRowAvx2(const uint16_t* swept, const uint16_t* plain, const uint32_t* factor,
                                                  uint32_t share, size_t n, uint8_t* out) {
    LightRowBody(swept, plain, factor, share, n, out);
}
#endif

void LightRowPlain(const uint16_t* swept, const uint16_t* plain, const uint32_t* factor, uint32_t share, size_t n,
                   uint8_t* out) {
    LightRowBody(swept, plain, factor, share, n, out);
}

void LightRow(const uint16_t* swept, const uint16_t* plain, const uint32_t* factor, uint32_t share, size_t n,
              uint8_t* out) {
#if defined(__x86_64__)
    if (CpuHasAvx2()) return LightRowAvx2(swept, plain, factor, share, n, out);
#endif
    LightRowPlain(swept, plain, factor, share, n, out);
}

}  // namespace

void CrtLook::Draw(const uint8_t* pixels, int pictureW, int pictureH, const uint32_t colour[256], int destW, int destH,
                   uint8_t* out, int stride) {
    if (pictureW <= 0 || pictureH <= 0 || destW <= 0 || destH <= 0) return;
    Prepare(pictureW, pictureH, destW, destH);
    sweptRow_ = plainRow_ = -1;  // new pixels
    // The share of the look against plain nearest pixels, in 1/256 steps.
    const uint32_t share = uint32_t(std::lround(CrtBeamShare(destH, CrtLines(pictureH)) * 256.0f));
    const size_t n = size_t(destW) * 4;
    for (int j = 0; j < destH; ++j) {
        const Row& r = rows_[size_t(j)];
        if (r.row != sweptRow_) {
            BlendRow(pixels + size_t(r.row) * size_t(pictureW), colour);
            sweptRow_ = r.row;
        }
        if (r.nearest != plainRow_) {
            const uint8_t* row = pixels + size_t(r.nearest) * size_t(pictureW);
            for (size_t i = 0; i < size_t(destW); ++i) {
                const uint32_t c = colour[row[columns_[i].nearest]];
                for (int k = 0; k < 3; ++k) plain_[4 * i + size_t(k)] = uint16_t((c >> (8 * k)) & 0xFF);
                plain_[4 * i + 3] = 0;
            }
            plainRow_ = r.nearest;
        }
        // sqrt(c² · gain · beam) = c · sqrt(gain · beam): the factor of each
        // pixel from its brightness.
        const uint32_t* beam = &beams_[size_t(r.beam) * 256];
        for (size_t i = 0; i < size_t(destW); ++i) {
            const uint32_t f = beam[brightest_[i]];
            factor_[4 * i] = factor_[4 * i + 1] = factor_[4 * i + 2] = factor_[4 * i + 3] = f;
        }
        LightRow(swept_.data(), plain_.data(), factor_.data(), share, n, out + size_t(j) * size_t(stride));
    }
}

}  // namespace host
