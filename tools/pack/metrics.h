// The font metrics text at the archive's end, checked the way the show reads it.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace pack {

struct Picture;

struct GlyphLine {
    int line = 0;  // 1-based
    int code = 0;  // 0..255
    int32_t left = 0, right = 0, top = 0, bottom = 0;
};

struct MetricsCheck {
    int glyphs = 0;                     // lines giving a code 0..255 and four more numbers
    std::vector<std::string> problems;  // "line 7: ...", one per line the show would stumble on
    // "line 9: ...": lines the show takes without a word, but which cannot be
    // what was meant (a code given a second time).
    std::vector<std::string> mistakes;
    std::vector<GlyphLine> lines;       // every line that gives a glyph, in order
};

// The show reads lines of at most 254 characters (line end included) and
// wants five blank-separated integers in each, all in 16 bits, the first a
// character code; a line that gives fewer makes it print an error at start.
MetricsCheck CheckMetrics(std::span<const uint8_t> text);

// "line 7: ..." for each glyph the show will use (the last line of its code)
// that cannot draw as meant from `sheet`, the 640x480 font sheet: outside
// the sheet, left past right, no rows, or a cell that holds no pixel.
std::vector<std::string> GlyphProblems(const MetricsCheck& metrics, const Picture& sheet);

// "code 97 ('a')".
std::string CodeName(int code);

}  // namespace pack
