// The show's display: the VESA probe and mode switches, off-screen frames,
// presentation and palette operations, all on the virtual PC.
#pragma once

#include <array>
#include <cstdint>

namespace display {

// 256 entries of red, green, blue, each 0..63.
using Palette = std::array<uint8_t, 768>;

// ---- VBE probe and modes -------------------------------------------------------

// The BIOS's 512-byte controller block as ProbeVbe keeps it: the five far
// pointers are replaced by offsets into VbeStrings.
#pragma pack(push, 1)
struct VbeInfoBlock {
    char signature[4];
    uint16_t version;
    uint32_t oemString;
    uint32_t capabilities;
    uint32_t videoModes;
    uint16_t totalMemory;
    uint16_t oemSoftwareRev;
    uint32_t oemVendorName;
    uint32_t oemProductName;
    uint32_t oemProductRev;
    uint8_t reserved[222];
    uint8_t oemData[256];
};
#pragma pack(pop)
static_assert(sizeof(VbeInfoBlock) == 512);

constexpr int kVbeStringsSize = 1024;
extern VbeInfoBlock VbeInfo;
extern uint8_t VbeStrings[kVbeStringsSize];

// A string or the mode list inside VbeStrings, by the offset VbeInfo holds.
const char* VbeString(uint32_t offset);
uint16_t VbeModeAt(uint32_t listOffset, int index);

struct VideoMode {
    uint32_t mode;
    uint32_t width;
    uint32_t height;
    uint32_t bitsPerPixel;
    uint32_t bytesPerPixel;
    uint8_t* frameBuffer;  // where the linear frame buffer is mapped
};

extern bool LinearMode;         // 640x480 through the linear frame buffer, else the bank window
extern uint8_t* LinearScreen;   // the mapped linear frame buffer, once SetHiResMode has set it

// Nothing when there is no usable VESA BIOS.
const VbeInfoBlock* ProbeVbe();
// Nothing when no listed mode matches, the BIOS refuses, or a mode was set before.
const VideoMode* SetVbeMode(int32_t width, int32_t height, uint8_t bitsPerPixel);
// 640x480 with 256 colours, linear or banked as LinearMode says. On failure it
// prints its message and returns false; the caller ends the show.
[[nodiscard]] bool SetHiResMode();
void SetLowResMode();
void SetTextMode();

// ---- Frames ----------------------------------------------------------------------

constexpr int kFrame320Bytes = 320 * 200;
constexpr int kFrame640Bytes = 640 * 480;
constexpr int kFrameTail = 16;

// `block` is what was allocated and is given back on release; `draw` is what
// everybody draws into and presents from. The logo smear exchanges the
// drawing pointers, never the blocks.
struct Frame {
    uint8_t* block = nullptr;
    uint8_t* draw = nullptr;
};
extern Frame WorkBuffer;
extern Frame SpareBuffer;

// False when the memory cannot be had; the caller ends the show.
[[nodiscard]] bool AllocFrame320(Frame& frame);
[[nodiscard]] bool AllocFrame640(Frame& frame);
void ReleaseFrame(Frame& frame);

// ---- Palette and presentation ------------------------------------------------------

void UploadPalette(const Palette& palette);
void ShiftBrightness(const Palette& source, int32_t offset, Palette& destination);
void FadeOut(const Palette& palette, uint8_t stepDelayMs);
void PresentFrame320(const uint8_t* frame);
void PresentFrame640(const uint8_t* frame);
// Where a 640x480 frame may be composed straight onto the screen, in place of
// the work frame and its copy, when the screen is linear; nothing when it is
// banked.
uint8_t* DirectScreen640();
// PresentFrame640 of a frame that is on the DirectScreen640 already: the
// same present point without the copy.
void PresentFrame640Direct();
void ClearScreen320();
void ClearScreen640();

// Back to the state at program start (frames released, LinearMode set).
void ResetDisplay();

}  // namespace display
