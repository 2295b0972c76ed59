/*
 * Turns a byte string into a one-bit Mask through FreeType and reports font metrics. A Typeface
 * owns one library and one face through Impl. Render and Extent set the pixel size on that shared
 * face, so each call leaves the size for the next. Render draws each glyph into its own piece,
 * then packs the pieces into one mask tight around the ink and records where the baseline falls.
 * PlaceLettering and PlaceCentred then place that mask in a picture-sized mask by its baseline.
 */
#include "art/lettering.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <stdexcept>
#include <vector>

namespace art {

struct Typeface::Impl {
    FT_Library lib = nullptr;
    FT_Face face = nullptr;
};

Typeface::Typeface(const std::string& path) : impl_(std::make_unique<Impl>()) {
    if (FT_Init_FreeType(&impl_->lib)) throw std::runtime_error("FreeType cannot start");
    // A constructor that throws runs no destructor, so the library is released here before the
    // throw.
    if (FT_New_Face(impl_->lib, path.c_str(), 0, &impl_->face)) {
        FT_Done_FreeType(impl_->lib);
        throw std::runtime_error("cannot read the font " + path);
    }
}

Typeface::~Typeface() {
    FT_Done_Face(impl_->face);
    FT_Done_FreeType(impl_->lib);
}

bool Typeface::HasGlyph(uint32_t code) const { return FT_Get_Char_Index(impl_->face, code) != 0; }

void Typeface::Extent(int pixelHeight, int& ascent, int& descent) const {
    FT_Set_Pixel_Sizes(impl_->face, 0, FT_UInt(pixelHeight));
    // Metrics are 26.6 fixed point, and adding 63 before the shift rounds up. The descender is
    // negative, so it is negated first.
    ascent = int((impl_->face->size->metrics.ascender + 63) >> 6);
    descent = int((-impl_->face->size->metrics.descender + 63) >> 6);
}

Lettering Typeface::Render(const std::string& text, const LetteringStyle& style) const {
    FT_Face face = impl_->face;
    if (FT_Set_Pixel_Sizes(face, 0, FT_UInt(style.pixelHeight))) throw std::runtime_error("font size refused");
    // The matrix is 16.16 with x' = stretchX·x + shear·y and y unchanged, so the ink leans right
    // by shear for each row above the baseline.
    FT_Matrix matrix{style.stretchX, style.shear, 0, 0x10000};
    FT_Vector origin{0, 0};
    FT_Set_Transform(face, &matrix, &origin);

    struct Piece {
        int x, top, w, h;
        std::vector<uint8_t> bits;
    };
    std::vector<Piece> pieces;
    int64_t pen = 0;  // 26.6
    FT_UInt previous = 0;
    const FT_Int32 load = FT_LOAD_RENDER | (style.mono ? FT_LOAD_TARGET_MONO : FT_LOAD_NO_HINTING);
    for (unsigned char ch : text) {
        const FT_UInt index = FT_Get_Char_Index(face, ch);
        if (index == 0) throw std::runtime_error(std::string("the font has no glyph for '") + char(ch) + "'");
        if (previous && FT_HAS_KERNING(face)) {
            FT_Vector k;
            FT_Get_Kerning(face, previous, index, FT_KERNING_DEFAULT, &k);
            pen += k.x;
        }
        if (FT_Load_Glyph(face, index, load)) throw std::runtime_error("glyph load failed");
        const FT_GlyphSlot g = face->glyph;
        if (style.mono && g->bitmap.pixel_mode != FT_PIXEL_MODE_MONO) FT_Render_Glyph(g, FT_RENDER_MODE_MONO);
        // The pen is rounded to the nearest pixel (+32 of 64ths), then the bitmap's left bearing
        // is added. bitmap_top counts rows above the baseline.
        Piece p{int((pen + 32) >> 6) + g->bitmap_left, g->bitmap_top, int(g->bitmap.width), int(g->bitmap.rows), {}};
        p.bits.resize(size_t(p.w) * p.h);
        for (int y = 0; y < p.h; ++y)
            for (int x = 0; x < p.w; ++x) {
                const unsigned char* row = g->bitmap.buffer + y * g->bitmap.pitch;
                // Mono rows pack eight pixels per byte, most significant bit first. Grey pixels
                // count as ink from 128 up.
                const bool on = g->bitmap.pixel_mode == FT_PIXEL_MODE_MONO ? (row[x >> 3] >> (7 - (x & 7))) & 1
                                                                           : row[x] >= 128;
                p.bits[size_t(y) * p.w + x] = on;
            }
        pieces.push_back(std::move(p));
        pen += g->advance.x + int64_t(style.tracking) * 64;
        previous = index;
    }
    FT_Set_Transform(face, nullptr, nullptr);

    int x0 = 1 << 30, x1 = -(1 << 30), top = -(1 << 30), bottom = 1 << 30;
    for (const Piece& p : pieces) {
        // Blank glyphs such as a space move the pen but add no ink. If there is no ink at all, the
        // mask stays empty and only advance is set.
        if (p.w == 0 || p.h == 0) continue;
        x0 = std::min(x0, p.x), x1 = std::max(x1, p.x + p.w);
        top = std::max(top, p.top), bottom = std::min(bottom, p.top - p.h);
    }
    Lettering out;
    out.advance = int((pen + 32) >> 6);
    if (x0 > x1) return out;
    // Example: a piece with top 10 and 12 rows reaches down to -2. That gives a 12-row mask whose
    // baseline is 10 rows below its top.
    out.mask = Mask(x1 - x0, top - bottom);
    out.baseline = top;
    out.inkLeft = x0;
    for (const Piece& p : pieces)
        for (int y = 0; y < p.h; ++y)
            for (int x = 0; x < p.w; ++x)
                if (p.bits[size_t(y) * p.w + x]) out.mask.Set(p.x - x0 + x, top - p.top + y);
    return out;
}

Mask PlaceLettering(const Lettering& l, int w, int h, int x, int baseline) {
    return Placed(l.mask, w, h, x, baseline - l.baseline);
}

Mask PlaceCentred(const Lettering& l, int w, int h, int cx, int baseline) {
    // Example: a 101-wide mask centred on column 160 starts at column 110.
    return Placed(l.mask, w, h, cx - l.mask.w / 2, baseline - l.baseline);
}

}  // namespace art
