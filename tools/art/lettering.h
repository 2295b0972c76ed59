// Text through FreeType: lettering for the pictures and the glyphs of the
// invitation font.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "art/canvas.h"

namespace art {

struct LetteringStyle {
    int pixelHeight = 32;   // FreeType pixel size (em height)
    int32_t stretchX = 65536;  // 16.16 horizontal scale
    int32_t shear = 0;         // 16.16 slant: x grows by shear * height above the baseline
    int tracking = 0;          // extra pixels after every glyph
    bool mono = false;         // FreeType's monochrome hinting, for small sizes
};

// Where a rendered string lies: its mask is tight around the ink; the baseline
// is `baseline` rows below the mask's top and `advance` is the pen's travel.
struct Lettering {
    Mask mask;
    int baseline = 0;
    int advance = 0;
    int inkLeft = 0;  // pen origin to the mask's left column
};

class Typeface {
public:
    explicit Typeface(const std::string& path);  // throws if the file cannot be read
    ~Typeface();
    Typeface(const Typeface&) = delete;
    Typeface& operator=(const Typeface&) = delete;

    Lettering Render(const std::string& text, const LetteringStyle& style) const;
    // One character into a cell: ink at pen position 0 on the baseline.
    // Returns false when the face has no glyph for it.
    bool HasGlyph(uint32_t code) const;
    // Font-wide ascent and descent for a pixel size (rows above and below the baseline).
    void Extent(int pixelHeight, int& ascent, int& descent) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Places lettering into a picture-sized mask with its left edge at x and its
// baseline on row `baseline`.
Mask PlaceLettering(const Lettering& l, int w, int h, int x, int baseline);
// The same, centred horizontally on column cx.
Mask PlaceCentred(const Lettering& l, int w, int h, int cx, int baseline);

}  // namespace art
