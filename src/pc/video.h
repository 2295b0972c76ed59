// The VGA card with its VESA BIOS: video memory, the DAC, the current mode,
// bank window and scan-line length, and what the card's VBE answers.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "host/picture.h"

namespace pc {

struct VbeModeEntry {
    uint16_t number;
    uint16_t width;
    uint16_t height;
    uint8_t bitsPerPixel;
    bool infoFails = false;  // 4F01h answers "not supported" for this mode
};

// What the VESA BIOS says about itself. The machine setting KESTREL_VBE picks
// one of the presets; tests build their own.
struct VbeCard {
    bool present = true;             // false: no VESA BIOS, 4F00h is not answered
    uint16_t version = 0x0200;       // BCD
    std::string oem;
    std::string vendor, product, revision;  // reported from version 2.0 on
    std::vector<VbeModeEntry> modes;
    bool linearFrameBuffer = true;
    uint32_t lfbPhysical = 0xE0000000u;
};

VbeCard Vbe20Card();
VbeCard Vbe12Card();
VbeCard NoVbeCard();
// From KESTREL_VBE ("2.0", "1.2" or "none"; default 2.0). An unknown value
// prints a warning on stderr and uses the default.
VbeCard CardFromSettings();

constexpr uint32_t kVideoMemorySize = 4u << 20;

struct VideoState {
    uint16_t mode = 0x03;        // BIOS mode number, or the VBE mode number
    bool graphics = false;
    bool vesa = false;           // a VBE mode is set
    bool linear = false;         // set with the linear frame buffer bit
    int width = 80;              // pixels (characters in text mode)
    int height = 25;
    uint32_t scanlineBytes = 160;
    uint32_t bank = 0;           // window A position in 64 KB units
};

const VideoState& Video();
uint8_t* VideoMemory();                 // 4 MB
const std::array<uint8_t, 768>& Dac();  // 6-bit values
const VbeCard& Card();

// The standard VGA palette that mode 13h and the VBE 8-bit modes load.
const std::array<uint8_t, 768>& DefaultVgaPalette();

// Render what the screen shows into a picture (text cells through the font).
void Snapshot(host::Picture& picture);

// Log of VBE window moves (4F05h DX values), for tests of banked output.
std::vector<uint16_t>& WindowMoves();

}  // namespace pc
