// What the show does with each picture's colours, as rules a picture can be
// checked against: the logos are intensity pictures through a dark-to-bright
// palette (their ghosting adds quarter indices and their melt averages
// neighbouring ones), and the invitation screen shows its four pictures in
// one palette, BottomLogo's: the warp in 0..198, the font in 199..215, the
// band in 216..255, colour 0 see-through in the font and the band.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "pcx_codec.h"

namespace pack {

constexpr int kWarpTextureEntry = 6;
constexpr int kFontSheetEntry = 7;
constexpr int kHeightMapEntry = 8;
constexpr int kBottomLogoEntry = 9;
constexpr int kWarpColours = 199;     // 0..198: texture / 2 + height / 3.56
constexpr int kFontFirst = 199;       // 199..215
constexpr int kFontLast = 215;
constexpr int kBandFirst = 216;       // 216..255
constexpr int kBandLast = 255;

bool IsLogo(int index);

// The brightness the ramps are judged by, on the show's 6-bit colour of
// palette entry `i` (components 8 bits in `palette`).
int Luma(const std::array<uint8_t, 768>& palette, int i);

// The first entry whose colour is darker than the one before it, or -1 when
// the palette rises (or stays) all the way.
int FirstFall(const std::array<uint8_t, 768>& palette);

// The rules the picture of entry `index` breaks, each a sentence that says
// what is wrong and what to do; empty when the show will show it as meant.
std::vector<std::string> ColourProblems(int index, const Picture& picture);

// What the show will show, but perhaps not as meant: the band's rows over the
// text without a see-through pixel (a band flattened onto a background).
std::vector<std::string> ColourWarnings(int index, const Picture& picture);

}  // namespace pack
