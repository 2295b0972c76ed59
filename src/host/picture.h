// What the screen shows at one present point: an indexed image and the colours
// of its 256 indices. The virtual PC fills it; hosts turn it into window pixels
// or keep it as a captured frame.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace host {

// Why the show reached a present point. Only Frame costs time on the virtual host.
enum class PresentKind : uint8_t {
    Frame,    // a whole frame was copied to the screen
    Clear,    // the screen was cleared
    Palette,  // the DAC was loaded
    Mode,     // the video mode changed
    Text,     // console output was written to the screen
    Idle,     // the show waits (a key, the clock) and shows what is there
};

const char* PresentKindName(PresentKind kind);

struct Picture {
    static constexpr int kMaxWidth = 1024;
    static constexpr int kMaxHeight = 768;

    int width = 0;
    int height = 0;
    // Text mode and 320x200 have non-square pixels: shown at 4:3 unless the
    // user asks for square pixels.
    bool stretchTo4x3 = false;
    bool textMode = false;
    std::vector<uint8_t> pixels;      // width * height colour indices
    std::array<uint8_t, 768> dac{};   // 6-bit DAC values, red, green, blue per index

    Picture() { pixels.reserve(size_t(kMaxWidth) * kMaxHeight); }

    // DAC value to 8-bit colour, rounded, so that 63 becomes full white.
    static uint8_t To8Bit(uint8_t v) { return uint8_t((v & 63) * 255 / 63.0 + 0.5); }

    // Hash of size, pixels and palette (XXH3, 64 bits), for traces and tests.
    uint64_t Hash() const;
};

}  // namespace host
