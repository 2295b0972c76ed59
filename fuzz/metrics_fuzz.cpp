// The font metrics parser on any text, then a line drawn with whatever it
// made of the glyphs: into a canvas and from a sheet that are allocated to the
// byte, so the sanitizer sees any access outside them.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "resources/font.h"

using namespace resources;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static std::vector<uint8_t>* canvas = new std::vector<uint8_t>(size_t(kCanvasBytes));
    static std::vector<uint8_t>* sheetPixels = new std::vector<uint8_t>(200 * 40, 7);
    static PcxImage* sheet = new PcxImage{0, 200, 40, nullptr, sheetPixels->data()};

    ResetFont();
    ParseFontMetrics({data, size});
    for (const GlyphMetrics& g : FontMetrics)
        for (int32_t v : {g.left, g.right, g.top, g.bottom})
            if (v < -32768 || v > 32767) abort();

    // The text's own first bytes are the line; its length places it.
    FontSheet = sheet;
    const std::string line(data, data + std::min<size_t>(size, 8));
    const int32_t x = int32_t(size % 1400) - 700;
    const int32_t y = int32_t(size * 37 % 5020) - 10;
    DrawTextLine(line.c_str(), x, y, canvas->data());
    return 0;
}
