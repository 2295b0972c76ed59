/*
 * Scales an indexed picture onto a 32-bit destination with a CRT look. Across a row, each pixel
 * blends two neighbours by a smoothstep weight. Down the picture, each destination row lies some
 * distance from a scan line's centre and is lit by a beam whose width grows with brightness, then
 * mixed with plain nearest sampling. Prepare caches the column sampling for one set of sizes, and
 * Draw reuses BlendRow's blended row while successive destination rows map to it.
 */
#include "host/crt_look.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace host {

float CrtBeamShare(int destHeight, int lines) {
    if (lines <= 0) return 0.0f;
    // The share is 0 up to 1.5 destination rows per line and 1 from 3 on: 480 rows over 200 lines
    // is 2.4, giving 0.6.
    return std::clamp((float(destHeight) / float(lines) - 1.5f) / 1.5f, 0.0f, 1.0f);
}

// Pixel (i, j) of the destination is sampled at its centre, (i + 0.5, j +
// 0.5), as a GPU samples a fragment.
void CrtLook::Prepare(int pictureW, int pictureH, int destW, int destH) {
    // Unchanged sizes keep the column table; any change rebuilds it along with the scratch rows.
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
        // For 320 pixels onto 640, column 0 samples at -0.25, so x0 = -1, f = 0.75, eased 0.84375
        // and weight 216, and both taps clamp to pixel 0.
        c.first = std::clamp(int(x0), 0, pictureW - 1);
        c.second = std::clamp(int(x0) + 1, 0, pictureW - 1);
        c.weight = uint16_t(std::lround(eased * 256.0f));
        c.nearest = std::clamp(int(std::floor(at * float(pictureW))), 0, pictureW - 1);
    }
    swept_.resize(size_t(destW) * 3);
    brightest_.resize(size_t(destW));
    sweptRow_ = -1;
}

void CrtLook::BlendRow(const uint8_t* row, const uint32_t colour[256]) {
    const size_t w = columns_.size();
    for (size_t i = 0; i < w; ++i) {
        const Column& c = columns_[i];
        const uint32_t a = colour[row[c.first]], b = colour[row[c.second]];
        const uint32_t wb = c.weight, wa = 256 - wb;
        uint32_t top = 0;
        for (int k = 0; k < 3; ++k) {  // blue, green, red
            // Each channel is scaled by at most 256, so v ≤ 65280 and fits the 16-bit slot.
            const uint32_t v = ((a >> (8 * k)) & 0xFF) * wa + ((b >> (8 * k)) & 0xFF) * wb;
            swept_[3 * i + size_t(k)] = uint16_t(v);
            top = std::max(top, v);
        }
        // The brightest channel, rounded back to 0..255, picks the beam width and its factor in
        // Draw.
        brightest_[i] = uint8_t((top + 128) >> 8);
    }
}

void CrtLook::Draw(const uint8_t* pixels, int pictureW, int pictureH, const uint32_t colour[256], int destW, int destH,
                   uint8_t* out, int stride) {
    if (pictureW <= 0 || pictureH <= 0 || destW <= 0 || destH <= 0) return;
    Prepare(pictureW, pictureH, destW, destH);
    // Even with unchanged sizes the pixels may differ, so a row cached by an earlier call cannot
    // be reused.
    sweptRow_ = -1;  // new pixels
    const int lines = CrtLines(pictureH);
    // The share of the look against plain nearest pixels, in 1/256 steps.
    const uint32_t share = uint32_t(std::lround(CrtBeamShare(destH, lines) * 256.0f));
    // sqrt(c² · gain · beam) = c · sqrt(gain · beam): per line, the factor
    // for each brightness, in 1/2^14 steps.
    uint32_t factor[256];
    for (int j = 0; j < destH; ++j) {
        const float at = (float(j) + 0.5f) / float(destH);
        const float line = at * float(lines);
        const int row = std::clamp(int(std::floor(line * float(pictureH) / float(lines))), 0, pictureH - 1);
        // This is the distance from the scan line's centre, in -0.5..0.5 of a line.
        const float across = line - std::floor(line) - 0.5f;
        for (int m = 0; m < 256; ++m) {
            const float width = kCrtBeamNarrow + (kCrtBeamWide - kCrtBeamNarrow) * (float(m) / 255.0f);
            const float beam = std::exp(-0.5f * across * across / (width * width)) * kCrtBeamGain;
            factor[m] = uint32_t(std::lround(std::sqrt(beam) * 16384.0f));
        }
        if (row != sweptRow_) {
            BlendRow(pixels + size_t(row) * size_t(pictureW), colour);
            sweptRow_ = row;
        }
        const int nearRow = std::clamp(int(std::floor(at * float(pictureH))), 0, pictureH - 1);
        const uint8_t* nearPixels = pixels + size_t(nearRow) * size_t(pictureW);
        uint8_t* px = out + size_t(j) * size_t(stride);
        for (int i = 0; i < destW; ++i) {
            const uint32_t f = factor[brightest_[size_t(i)]];
            const uint32_t plain = colour[nearPixels[columns_[size_t(i)].nearest]];
            for (int k = 0; k < 3; ++k) {
                // A channel times 256, times a factor in 2^14 steps, is scaled by 2^22; adding
                // 2^21 rounds before the shift, and the result is capped at 255.
                const uint32_t lit = std::min<uint32_t>((uint32_t(swept_[3 * size_t(i) + size_t(k)]) * f + (1u << 21)) >> 22, 255);
                const uint32_t near = (plain >> (8 * k)) & 0xFF;
                // A share of 0 gives the nearest pixel alone and 256 the beam alone; the fourth
                // byte is always written as 0.
                px[4 * i + k] = uint8_t((near * (256 - share) + lit * share + 128) >> 8);
            }
            px[4 * i + 3] = 0;
        }
    }
}

}  // namespace host
