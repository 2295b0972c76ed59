// The warp background: a texture streaming through a fixed distortion of
// 64000 texture offsets around the centre, bent by a height picture and
// shaded by it, drawn doubled into the top 640x400 of a 640x480 frame.
#pragma once

#include <cstddef>
#include <cstdint>

namespace effects {

constexpr int kWarpPixels = 64000;
constexpr size_t kWarpTexturePrepared = 65300;
// The renderer reads texture indices 0..64000; the buffer keeps three spare
// bytes after them, as the show has always allocated it.
constexpr size_t kWarpTextureNeeded = 64001;
constexpr size_t kWarpTextureBuffer = kWarpTextureNeeded + 3;

struct WarpState {
    uint32_t offset = 0;        // 0..63999, added to every table entry
    int32_t direction = 1;      // sense of the sideways drift
    uint32_t lastPosition = 0;  // song position where the two-position cycle began
};

// Heights to 0..71 and the first 65300 texture bytes (or all there are) halved, once.
void PrepareWarpPictures(uint8_t* heightMap, uint8_t* texture, size_t texturePixels);
void BuildWarpTable(uint16_t* table, const uint8_t* heightMap);
void StepWarp(WarpState& state, uint32_t position, uint32_t row);
// Rows 0..399 of the 640-wide frame, one pixel at a time exactly as written.
// The show draws its frames with ComposeInvitationFrame (invitation.h), which
// makes the same bytes together with the text and the band.
void RenderWarpLiteral(uint32_t offset, const uint16_t* table, uint8_t* frame, const uint8_t* texture,
                       const uint8_t* heightMap);

}  // namespace effects
