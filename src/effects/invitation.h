// The invitation screen: the text of kestrel.inv, drawn once into a tall
// canvas, scrolls in a 400-row window over the warp, under the bottom logo
// band, by line and page steps eased over ticks, until Esc.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace effects {

constexpr int kMaxLines = 500;
constexpr int kLineBytes = 80;
constexpr int kDrawnLines = 250;
constexpr int32_t kMaxScroll = 4600;  // the 400-row window stays inside the canvas

struct ScrollState {
    int32_t position = 0;   // canvas row on the top screen row
    int32_t limit = 0;
    int32_t direction = 0;  // -1 up, +1 down, 0 no step
    bool pageStep = false;
    uint32_t startTick = 0;
    int32_t startPosition = 0;
};

// The lines as read: each at most 79 characters and its NUL, line ends kept.
using InvitationLines = std::vector<std::array<char, kLineBytes>>;
// Reads like the show does: up to 500 lines, a line over 79 characters split,
// and an empty line counted when a read meets the end of the file.
InvitationLines ReadInvitationLines(std::FILE* file);
// (n - 10) x 20, kept within 0..4600.
int32_t ScrollLimit(int lines);

// A key read in the frame loop; Esc clears `running`.
void HandleScrollKey(ScrollState& scroll, uint16_t keystroke, uint32_t tick, bool& running);
// The eased step at `tick`; false when the step was cut at an end, and the
// pass then draws nothing.
bool AdvanceScroll(ScrollState& scroll, uint32_t tick);

// The text and band overlays (colour 0 shows what is under it), one byte at a
// time exactly as written; ComposeInvitationFrame makes the same bytes.
void OverlayTextLiteral(uint8_t* frame, const uint8_t* canvasRows);
void OverlayBandLiteral(uint8_t* frame, const uint8_t* band);

// What the fast compositions read in place of the warp's texture, table and
// heights: the same values laid out for them, made once.
struct WarpLayout {
    // The prepared texture laid out past its end again from its start, so
    // that a table entry plus the offset finds its texel without the wrap:
    // byte j holds texel j up to 64000 and texel j - 64000 after it (0 past
    // the texture's bytes), and three spare bytes follow.
    std::vector<uint8_t> spread;
    // Table entries and heights in the order in which the vector path
    // gathers and packs each 32 pixels, so that no shuffle puts them back.
    std::vector<uint32_t> gatherIndex;
    std::vector<uint8_t> gatherHeights;
};
constexpr size_t kSpreadTextureBytes = 65535 + 63999 + 1 + 3;
WarpLayout MakeWarpLayout(const uint16_t* table, const uint8_t* heightMap, const uint8_t* texture,
                          size_t textureBytes);

// What one frame is made of.
struct InvitationLayers {
    const uint16_t* table;       // the warp table
    const uint8_t* texture;      // prepared, kWarpTextureBuffer bytes
    const uint8_t* heightMap;    // prepared
    const WarpLayout* layout;    // the three above as the fast ways read them
    const uint8_t* canvasRows;   // the 400 canvas rows from the scroll position on
    const uint8_t* band;         // the bottom logo, 640x150
};
// The warp into rows 0..399, the text over them, the band over rows 330..479:
// in one pass, each byte written once. Rows 400..479 keep what `frame` has
// under the band's colour 0. Without a `screen` the frame is composed in
// `frame`; with one, straight onto the screen, and `frame` is only read (its
// rows 400..479): the copy to a linear screen without a second pass.
void ComposeInvitationFrame(uint32_t offset, const InvitationLayers& layers, uint8_t* frame,
                            uint8_t* screen = nullptr);
// The same as the three steps one after the other, each a plain loop.
void ComposeInvitationFrameLiteral(uint32_t offset, const InvitationLayers& layers, uint8_t* frame);

void RunInvitationScreen();

// The canvas and scroll of the last run, for tests.
const uint8_t* TextCanvas();
const ScrollState& Scroll();

}  // namespace effects
