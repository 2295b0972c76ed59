// The invitation font: DejaVu Sans Bold hinted for monochrome, each glyph
// filled with a light gradient and ringed by a dark outline so that it reads
// over any part of the moving background.
#include <stdexcept>
#include <string>

#include "art/art.h"
#include "art/canvas.h"
#include "art/lettering.h"

namespace art {

namespace {

constexpr int kSheetW = 640;
constexpr int kSheetH = 480;
// Lines are 20 rows apart and every glyph is drawn from the line's top row, so
// every cell has the same height and the baseline sits on the same cell row.
constexpr int kCellH = 19;
constexpr int kBaseline = 14;  // cell row of the baseline
constexpr int kPixelSize = 13;
constexpr int kSpaceWidth = 5;
// Where the cell rows of the sheet begin; cells are packed left to right.
constexpr int kFirstRow = 8;
constexpr int kRowPitch = 24;

// Fill colour for a cell row: light at the top, warmer towards the baseline.
uint8_t FillColour(int row) { return uint8_t(kFontFirst + Clamp((row - 2) * 15 / 14, 0, kFontLast - kFontFirst)); }

}  // namespace

FontBuild MakeFont(const Sources& s) {
    const Typeface face(s.fontDir + "/DejaVuSans-Bold.ttf");
    FontBuild out;
    out.sheet.width = kSheetW;
    out.sheet.height = kSheetH;
    Image sheet(kSheetW, kSheetH);
    int x = 1, y = kFirstRow;
    LetteringStyle style;
    style.pixelHeight = kPixelSize;
    style.mono = true;
    for (int code = 32; code < 127; ++code) {
        const std::string text(1, char(code));
        int cellW = kSpaceWidth;
        Mask ink;
        if (code != ' ') {
            const Lettering l = face.Render(text, style);
            const int top = kBaseline - l.baseline;
            if (top < 1 || top + l.mask.h > kCellH - 1)
                throw std::runtime_error("font: glyph '" + text + "' does not fit its cell with its outline");
            cellW = l.mask.w + 3;  // outline, ink, outline, one blank column
            ink = Placed(l.mask, cellW, kCellH, 1, top);
        }
        if (x + cellW > kSheetW - 1) {
            x = 1;
            y += kRowPitch;
        }
        if (y + kCellH > kSheetH) throw std::runtime_error("font: the sheet is full");
        if (code != ' ') {
            const Mask outline = Dilated(ink, 1) - ink;
            for (int cy = 0; cy < kCellH; ++cy)
                for (int cx = 0; cx < cellW; ++cx) {
                    if (ink.At(cx, cy)) sheet.At(x + cx, y + cy) = FillColour(cy);
                    else if (outline.At(cx, cy)) sheet.At(x + cx, y + cy) = uint8_t(kFontOutline);
                }
        }
        Glyph& g = out.glyphs[size_t(code)];
        g = {x - 1, x + cellW - 1, y, y + kCellH, true};
        x += cellW;
    }
    out.sheet.pixels = std::move(sheet.px);
    out.sheet.palette = InvitationPalette();
    for (int code = 0; code < 256; ++code) {
        const Glyph& g = out.glyphs[size_t(code)];
        if (!g.present) continue;
        out.metrics += std::to_string(code) + ' ' + std::to_string(g.left) + ' ' + std::to_string(g.right) + ' ' +
                       std::to_string(g.top) + ' ' + std::to_string(g.bottom) + '\n';
    }
    return out;
}

int TextWidth(const FontTable& font, const std::string& line) {
    int w = 0;
    for (unsigned char c : line)
        if (font[c].present) w += font[c].right - font[c].left;
    return w;
}

}  // namespace art
