/*
 * Heights and texture are prepared once, then the table is built from the prepared heights, so
 * those two calls must come in that order. Each frame StepWarp moves the offset, and the renderer
 * reads the texture at table entry plus offset, wrapped at 64000, and adds the height.
 */
#include "effects/warp.h"

#include <algorithm>
#include <cmath>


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
            // For x == 160 off the centre, dy / dx is an infinity whose arctangent is ±π/2, which
            // gives column 319 or 0.
            const double a = std::atan(dy / dx);
            const double c1 = std::cos(a * 2.0);
            const double r = std::sqrt(std::sqrt(dx * dx + dy * dy));
            const double c2 = std::cos(r * 13.0 * 0.01365909849386866);
            // The product lies in -1..1, so row lands in 0..200 before the modulo folds 200 back
            // to 0.
            const int32_t row = int32_t(c2 * c1 * 100.0 + 100.0) % 200;
            const int32_t col = int32_t((a + 1.570796326794896) / 3.141592653589793 * 319.0) % 320;
            table[i] = uint16_t(col + 320 * row + h - 20);
        }
    }
}

void StepWarp(WarpState& state, uint32_t position, uint32_t row) {
    const uint32_t s = row / 4;
    if (position < state.lastPosition) state.lastPosition = 0;  // the song wrapped or jumped back
    // Two positions after the cycle began, the drift reverses and a new cycle starts at that
    // position.
    if (position == state.lastPosition + 2) {
        state.direction = -state.direction;
        state.lastPosition = position;
    }
    uint32_t step;
    // Adding 64000 minus an amount subtracts it modulo 64000, so both senses advance about 960 and
    // s only tilts the drift. At row 20, s = 5: forward steps are 965 on the cycle's first
    // position and 971 after it, backward steps 955 and 949.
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
            // This is b + offset wrapped at 64000 without a modulo. With offset 100 and b 63950,
            // limit is 63900 and index is 50; a b equal to limit reads index 64000.
            const uint32_t index = b > limit ? b - limit : b + offset;
            const uint8_t v = uint8_t(texture[index] + heightMap[i]);
            frame[(2 * y) * 640 + 2 * x] = v;
            frame[(2 * y) * 640 + 2 * x + 1] = v;
            frame[(2 * y + 1) * 640 + 2 * x] = v;
            frame[(2 * y + 1) * 640 + 2 * x + 1] = v;
        }
}

}  // namespace effects
