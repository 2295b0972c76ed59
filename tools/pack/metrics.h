// The font metrics text at the archive's end, checked the way the show reads it.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace pack {

struct MetricsCheck {
    int glyphs = 0;                     // lines giving a code 0..255 and four more numbers
    std::vector<std::string> problems;  // "line 7: ...", one per line the show would stumble on
};

// The show reads lines of at most 254 characters (line end included) and
// wants five blank-separated integers in each, all in 16 bits, the first a
// character code; a line that gives fewer makes it print an error at start.
MetricsCheck CheckMetrics(std::span<const uint8_t> text);

}  // namespace pack
