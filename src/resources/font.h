// The proportional font: glyph rectangles in the FontSheet picture, told by
// the metrics text at the end of kestrel.dat, and drawing lines of text with
// them into the text canvas.
#pragma once

#include <cstdint>
#include <span>

#include "resources/pcx.h"

namespace resources {

struct GlyphMetrics {
    int32_t left;    // the sheet column just before the glyph
    int32_t right;   // the glyph's last column
    int32_t top;     // its first row
    int32_t bottom;  // the row after its last
    bool operator==(const GlyphMetrics&) const = default;
};
extern GlyphMetrics FontMetrics[256];

// The picture DrawTextLine cuts glyphs from (640x480), set by whoever loads it.
extern const PcxImage* FontSheet;

constexpr int32_t kCanvasWidth = 640;
constexpr int32_t kCanvasRows = 5000;
constexpr int32_t kCanvasBytes = kCanvasWidth * kCanvasRows;

// Reads the metrics text of kestrel.dat into FontMetrics. On failure it prints
// its message and returns false; the caller ends the program.
[[nodiscard]] bool ReadFontMetrics();

// The metrics text (what follows kMetricsStart in the archive) into
// FontMetrics, with the messages ReadFontMetrics prints for its lines.
void ParseFontMetrics(std::span<const uint8_t> text);

// Draws `text` (NUL-terminated) with its first glyph's first column at x and
// every glyph's top row at y, into a 640-wide canvas of kCanvasBytes.
void DrawTextLine(const char* text, int32_t x, int32_t y, uint8_t* canvas);

// FontMetrics all zero, no sheet.
void ResetFont();

}  // namespace resources
