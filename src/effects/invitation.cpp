/*
 * Runs the invitation screen: it loads the warp texture, font sheet, height map and band, draws
 * the text file's lines onto a tall canvas, and builds the warp table and its gather layout. The
 * loop then reads scroll keys, eases the scroll position by the sound tick, steps the warp by the
 * music position, and composes and presents one 640x480 frame per pass until Esc. HandleScrollKey
 * only starts a move and AdvanceScroll carries it out, and the scroll position picks which canvas
 * rows lie under the warp. The band's palette is faded at the end.
 */
#include "effects/invitation.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "display/display.h"
#include "effects/effects.h"
#include "effects/tables.h"
#include "effects/warp.h"
#include "host/plain_file.h"
#include "pc/pc.h"
#include "resources/font.h"
#include "resources/pcx.h"
#include "sound/music.h"

namespace effects {

namespace {

// The canvas window covers frame rows 0-399 and the band rows 330-479, so the two overlap on rows
// 330-399.
constexpr int kWindowRows = 400;
constexpr int kBandTop = 330;
constexpr int kBandRows = 150;
// A line step reads every third entry of the page's ease table (0 to 57) and divides by five; 68
// is 340 divided by five.
constexpr int kPageTicks = 60, kPageRows = 340;
constexpr int kLineTicks = 20, kLineRows = 68;

// Everything the screen takes lives until the program ends.
std::unique_ptr<uint8_t[]> gCanvas;
std::unique_ptr<uint16_t[]> gWarpTable;
std::vector<uint8_t> gTexture;
WarpLayout gWarpLayout;
InvitationLines gLines;
ScrollState gScroll;

}  // namespace

const uint8_t* TextCanvas() { return gCanvas.get(); }
const ScrollState& Scroll() { return gScroll; }

// Every pass pushes one entry, and a read that finds nothing pushes an empty one, so a file
// "a\nb\n" gives three entries: "a\n", "b\n" and "". A line longer than kLineBytes-1 characters
// continues in the next entry.
InvitationLines ReadInvitationLines(std::FILE* file) {
    InvitationLines lines;
    do {
        std::array<char, kLineBytes> line{};  // a read that finds nothing leaves it empty
        if (!std::fgets(line.data(), kLineBytes, file)) line[0] = 0;
        lines.push_back(line);
    } while (!std::feof(file) && !std::ferror(file) && int(lines.size()) < kMaxLines);
    return lines;
}

// Each line is 20 rows high, as drawn below: 30 lines give (30-10)*20 = 400, and 5 lines clamp to
// 0.
int32_t ScrollLimit(int lines) {
    // Fewer than ten lines cannot move; more than 240 would run the window
    // past the canvas.
    return std::clamp((lines - 10) * 20, 0, kMaxScroll);
}

// Scan codes arrive in the high byte. Down and PgDn always start a move and AdvanceScroll stops
// them at the limit; a key during a line move restarts the ease from the current position.
void HandleScrollKey(ScrollState& scroll, uint16_t keystroke, uint32_t tick, bool& running) {
    int32_t direction = 0;
    bool page = false;
    switch (keystroke >> 8) {
    case 72: direction = scroll.position > 1 ? -1 : 0; break;  // Up, not at 0 or 1
    case 80: direction = 1; break;                             // Down
    case 73: direction = scroll.position > 1 ? -1 : 0; page = true; break;  // PgUp
    case 81: direction = 1; page = true; break;                // PgDn
    case 1: running = false; return;                           // Esc: this pass still completes
    default: return;
    }
    if (direction == 0) return;
    scroll.direction = direction;
    scroll.pageStep = page;
    scroll.startTick = tick;
    scroll.startPosition = scroll.position;
}

bool AdvanceScroll(ScrollState& scroll, uint32_t tick) {
    if (scroll.direction == 0) return true;
    // Unsigned subtraction keeps the elapsed ticks right across a wrap of the tick counter.
    const uint32_t elapsed = tick - scroll.startTick;
    if (scroll.pageStep) {
        if (elapsed < uint32_t(kPageTicks)) {
            scroll.position = scroll.startPosition + scroll.direction * EaseTable[elapsed];
        } else {
            scroll.position = scroll.startPosition + scroll.direction * kPageRows;
            scroll.direction = 0;
            scroll.pageStep = false;
        }
    } else {
        if (elapsed < uint32_t(kLineTicks)) {
            scroll.position = scroll.startPosition + (scroll.direction * EaseTable[3 * elapsed]) / 5;
        } else {
            scroll.position = scroll.startPosition + scroll.direction * kLineRows;
            scroll.direction = 0;
        }
    }
    // An overshoot, such as a page step down from 300 with a limit of 400, clamps the position to
    // 400, cancels the move and reports false, so the caller skips that pass's frame.
    if (scroll.position < 0 || scroll.position > scroll.limit) {
        scroll.position = scroll.position < 0 ? 0 : scroll.limit;
        scroll.direction = 0;
        scroll.pageStep = false;
        return false;
    }
    return true;
}

// Colour 0 of the canvas is transparent; any other byte replaces the frame's byte.
void OverlayTextLiteral(uint8_t* frame, const uint8_t* canvasRows) {
    for (int i = 0; i < kWindowRows * 640; ++i)
        if (canvasRows[i] != 0) frame[i] = canvasRows[i];
}

void OverlayBandLiteral(uint8_t* frame, const uint8_t* band) {
    uint8_t* dst = frame + kBandTop * 640;
    for (int i = 0; i < kBandRows * 640; ++i)
        if (band[i] != 0) dst[i] = band[i];
}

void RunInvitationScreen() {
    CurrentPhase = Phase::Invitation;
    // On a banked screen ClearScreen640 does nothing, so the call is made only for the linear one.
    if (display::LinearMode) display::ClearScreen640();

    // The texture needs kWarpPixels pixels and no palette, so it is loaded directly rather than
    // through LoadEntry.
    const resources::PcxImage* texture = resources::LoadPcxAtLeast(
        resources::kArchiveFile, resources::kArchive[6].start, resources::kArchive[6].end, kWarpPixels);
    if (!texture) Shutdown(true);
    const resources::PcxImage* fontSheet = LoadEntry(7, false);
    const resources::PcxImage* heightMap = LoadEntry(8, false);
    // The band needs a palette because that palette is uploaded below and faded at the end.
    const resources::PcxImage* band = LoadEntry(9, true);

    gCanvas.reset(new (std::nothrow) uint8_t[resources::kCanvasBytes]);
    if (!gCanvas) {
        display::SetTextMode();
        pc::Print("Out of memory!\nThis intro requires 8mb ram\n");
        Shutdown(true);
    }
    gWarpTable.reset(new (std::nothrow) uint16_t[kWarpPixels]);
    if (!gWarpTable) {
        display::SetTextMode();
        Shutdown(true);
    }
    // The nothrow allocation leaves the canvas uninitialised; transparent zero must fill it before
    // any text is drawn.
    std::memset(gCanvas.get(), 0, resources::kCanvasBytes);

    std::FILE* file = host::OpenPlainFileStream("kestrel.inv");
    if (!file) Shutdown(true);
    gLines = ReadInvitationLines(file);
    const int lineCount = int(gLines.size());
    // The state is reset before the limit is set, so nothing from an earlier run carries over.
    gScroll = ScrollState{};
    gScroll.limit = ScrollLimit(lineCount);
    std::fclose(file);

    resources::FontSheet = fontSheet;
    for (int j = 0; j < kDrawnLines && j < lineCount; ++j)
        resources::DrawTextLine(gLines[size_t(j)].data(), 1, 20 * j + 20, gCanvas.get());

    display::UploadPalette(*band->palette);

    // The texture is read up to index 64000: a picture of exactly 64000
    // pixels gets a spare zero byte rather than a read past its end. The
    // frames read it through its spread copy in the warp's layout.
    const size_t texturePixels = size_t(texture->width) * size_t(texture->height);
    gTexture.assign(std::max(texturePixels, kWarpTextureNeeded) + 3, 0);
    std::memcpy(gTexture.data(), texture->pixels, texturePixels);
    PrepareWarpPictures(heightMap->pixels, gTexture.data(), texturePixels);
    BuildWarpTable(gWarpTable.get(), heightMap->pixels);
    // MakeWarpLayout reads the table that BuildWarpTable fills, so it must come after it.
    gWarpLayout = MakeWarpLayout(gWarpTable.get(), heightMap->pixels, gTexture.data(), gTexture.size());
    WarpState warp;
    sound::PollPlayStatus();
    // The warp starts from the current song position, so its first step measures from here.
    warp.lastPosition = sound::PlayStatus.position;

    uint8_t* frame = display::WorkBuffer.draw;
    // Zeroing keeps the rows below the warp black wherever the band has colour 0, since those rows
    // are composed from this frame.
    std::memset(frame, 0, display::kFrame640Bytes);
    InvitationLayers layers{gWarpTable.get(), gTexture.data(), heightMap->pixels, &gWarpLayout, nullptr,
                            band->pixels};
    // From here the clock and FrameCount give the exit report's frame rate.
    FrameClockStart = pc::Clock();

    bool running = true;
    while (running) {
        if (!gScroll.pageStep && pc::KeyWaiting()) {
            // Keys wait in the buffer while a page step runs.
            HandleScrollKey(gScroll, pc::ReadKey(), sound::TickCount.load(), running);
        }
        // After an overshoot the next pass runs with no move and draws the clamped position.
        if (!AdvanceScroll(gScroll, sound::TickCount.load())) continue;
        sound::PollPlayStatus();
        StepWarp(warp, sound::PlayStatus.position, sound::PlayStatus.row);
        // The window starts position rows down the canvas, and position never exceeds the limit.
        layers.canvasRows = gCanvas.get() + size_t(gScroll.position) * 640;
        // On a linear screen the rows go there as they are made: the
        // presentation's copy without a second pass over the frame.
        uint8_t* screen = display::DirectScreen640();
        ComposeInvitationFrame(warp.offset, layers, frame, screen);
        if (screen) display::PresentFrame640Direct();
        else display::PresentFrame640(frame);
        ++FrameCount;
    }
    CurrentPhase = Phase::FadeOut;
    // 64 steps of 6 ms each lower every non-zero colour component by one.
    display::FadeOut(*band->palette, 6);
}

}  // namespace effects
