// Palettes in the VGA DAC's terms: 256 entries of red, green, blue, 0..63.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>

namespace art {

using Palette = std::array<uint8_t, 768>;

struct Rgb {
    int r, g, b;  // 0..63
};

struct Stop {
    int index;
    Rgb colour;
};

// Fills entries stops.front().index .. stops.back().index by straight lines
// between the stops (rounded to the nearest step).
void Ramp(Palette& p, std::initializer_list<Stop> stops);
void Set(Palette& p, int index, Rgb c);
Rgb Get(const Palette& p, int index);

// Perceived brightness, weighted like the eye (green most), in 1/100 of a step.
int Luma(Rgb c);
// True when brightness never falls from one entry to the next in [from, to].
bool RisesWithIndex(const Palette& p, int from, int to);

// The shown palette at a DAC brightness offset, as the show computes it:
// components of 0 stay 0, the rest move and are clamped to 0..63.
Palette Shifted(const Palette& p, int offset);

}  // namespace art
