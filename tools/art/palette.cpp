/*
 * Builds and checks palettes in the DAC's 6-bit components: Set validates each entry, Ramp fills
 * runs of entries through Set, Luma and RisesWithIndex check that brightness climbs along a run,
 * and Shifted reuses the show's own brightness shift so previews match what is displayed.
 */
#include "art/palette.h"

#include <stdexcept>

#include "art/canvas.h"
#include "display/display.h"

namespace art {

void Set(Palette& p, int index, Rgb c) {
    // Rejects an index outside 0..255 or any component outside 0..63 before the array is touched.
    if (index < 0 || index > 255 || c.r < 0 || c.r > 63 || c.g < 0 || c.g > 63 || c.b < 0 || c.b > 63)
        throw std::out_of_range("palette entry out of range");
    p[size_t(index) * 3] = uint8_t(c.r);
    p[size_t(index) * 3 + 1] = uint8_t(c.g);
    p[size_t(index) * 3 + 2] = uint8_t(c.b);
}

// Unlike Set this does no range check, so index must already be 0..255.
Rgb Get(const Palette& p, int index) {
    return {p[size_t(index) * 3], p[size_t(index) * 3 + 1], p[size_t(index) * 3 + 2]};
}

void Ramp(Palette& p, std::initializer_list<Stop> stops) {
    const Stop* s = stops.begin();
    if (stops.size() == 0) return;
    // The first stop is set on its own; each segment then writes a.index + 1 through b.index, so a
    // stop shared by two segments is written once.
    Set(p, s[0].index, s[0].colour);
    for (size_t k = 1; k < stops.size(); ++k) {
        const Stop a = s[k - 1], b = s[k];
        const int span = b.index - a.index;
        // Equal or falling indices throw, but segments before them have already been written.
        if (span <= 0) throw std::invalid_argument("palette stops out of order");
        for (int i = 1; i <= span; ++i)
            Set(p, a.index + i,
                {Lerp(a.colour.r, b.colour.r, i, span), Lerp(a.colour.g, b.colour.g, i, span),
                 Lerp(a.colour.b, b.colour.b, i, span)});
    }
}

// The weights sum to 100, so white (63, 63, 63) gives 6300.
int Luma(Rgb c) { return 30 * c.r + 59 * c.g + 11 * c.b; }

bool RisesWithIndex(const Palette& p, int from, int to) {
    for (int i = from + 1; i <= to; ++i)
        if (Luma(Get(p, i)) < Luma(Get(p, i - 1))) return false;
    return true;
}

Palette Shifted(const Palette& p, int offset) {
    // What the show does to a palette each frame, so the previews match it.
    Palette out;
    display::ShiftBrightness(p, offset, out);
    return out;
}

}  // namespace art
