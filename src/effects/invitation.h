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

// The text and band overlays (colour 0 shows what is under it), fast and literal.
void OverlayText(uint8_t* frame, const uint8_t* canvasRows);
void OverlayBand(uint8_t* frame, const uint8_t* band);
// Non-zero bytes of `src` over `dst` without the wider vector instructions.
void OverlayNonZeroPortable(uint8_t* dst, const uint8_t* src, int bytes);
void OverlayTextLiteral(uint8_t* frame, const uint8_t* canvasRows);
void OverlayBandLiteral(uint8_t* frame, const uint8_t* band);

void RunInvitationScreen();

// The canvas and scroll of the last run, for tests.
const uint8_t* TextCanvas();
const ScrollState& Scroll();

}  // namespace effects
