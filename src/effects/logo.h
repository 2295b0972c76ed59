// The logo phase: five logos wobble in, then melt, to the music; then the
// switch to 640x480 and the title picture.
#pragma once

#include <cstdint>

namespace effects {

enum class LogoResult { Completed, Skipped };

struct LogoParameters {
    bool horizontal;
    bool vertical;
    int32_t amplitude;  // A
    int32_t divisor;    // D
};

void RunLogoSequence();
LogoResult RunLogo(int32_t phases[4], const int32_t steps[4], const LogoParameters& logo, const uint8_t* pixels,
                   const uint8_t* palette);

// frame += picture >> 2 at displacement (dx, dy), where the source lies inside.
void AddLogoLayer(int32_t dx, int32_t dy, uint8_t* frame, const uint8_t* picture);

// A wobble frame in one pass: the picture's quarters sit inside a border of
// zeros, so every layer is a plain read at its displacement and the frame
// needs no clearing. The border covers -16..16; the wobble stays within -13..12.
constexpr int kWobbleMargin = 16;
constexpr int kWobbleStride = 320 + 2 * kWobbleMargin;
constexpr int kWobbleRows = 200 + 2 * kWobbleMargin;
constexpr int kWobbleBytes = kWobbleStride * kWobbleRows;
// `quarters` holds kWobbleBytes.
void PrepareWobblePicture(const uint8_t* picture, uint8_t* quarters);
// frame := the four layers over a cleared frame. A displacement beyond the
// border takes the layer-by-layer way over `picture`.
void WobbleFrame(const int32_t dx[4], const int32_t dy[4], uint8_t* frame, const uint8_t* quarters,
                 const uint8_t* picture);

// The lopsided eight-sample average of one 320x200 frame into another. Reads
// the two bytes behind the source's 64000.
void SmearFrame(const uint8_t* source, uint8_t* destination);

// The same, one byte at a time exactly as written, for tests and benchmarks.
void AddLogoLayerLiteral(int32_t dx, int32_t dy, uint8_t* frame, const uint8_t* picture);
// Clear, then the four layers one after the other.
void WobbleFrameLiteral(const int32_t dx[4], const int32_t dy[4], uint8_t* frame, const uint8_t* picture);
void SmearFrameLiteral(const uint8_t* source, uint8_t* destination);

// The flash offset of logo frame c, and the title pulse's offset for counter c.
int32_t LogoFlashOffset(uint8_t c);
int32_t TitlePulseOffset(uint8_t c);

void RunTitlePulse();

}  // namespace effects
