// The picture generator: the ten pictures of kestrel.dat, the font metrics
// text, and the invitation text laid out with that font.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "art/palette.h"
#include "art/pcx_budget.h"

namespace art {

struct Picture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels;  // colour indices, rows top to bottom
    Palette palette{};            // 6-bit
};

// Where the generator finds what it does not make itself.
struct Sources {
    std::string fontDir;         // the DejaVu TrueType files
    std::string invitationText;  // the invitation's source (see assets/text/README.md)
};
// The repository's assets and the system's DejaVu folder.
Sources DefaultSources();

// One glyph of the invitation font: sheet columns left+1..right, rows top..bottom-1.
struct Glyph {
    int left = 0, right = 0, top = 0, bottom = 0;
    bool present = false;
};
using FontTable = std::array<Glyph, 256>;

struct Artwork {
    std::array<Picture, kEntryCount> pictures;
    FontTable font;
    std::string metrics;     // the text that follows the pictures in kestrel.dat
    std::string invitation;  // kestrel.inv
};

// Makes everything and checks it: budgets, palettes, text widths. Throws
// std::runtime_error naming what does not fit.
Artwork MakeArtwork(const Sources& sources);

// Pixel width of a line drawn with the font (characters without a glyph add nothing).
int TextWidth(const FontTable& font, const std::string& line);

// The colours of the invitation screen's palette, shared by the texture, the
// height map, the font and the bottom band.
constexpr int kWarpColours = 199;  // 0..198: texture/2 + height
constexpr int kFontOutline = 199;
constexpr int kFontFirst = 200;    // fill, top to bottom of a glyph
constexpr int kFontLast = 215;
constexpr int kBandFirst = 216;    // the bottom band's own colours, to 255

// The individual makers, for looking at one picture at a time.
Picture MakeLogoName(const Sources& s);
Picture MakeLogoBird(const Sources& s);
Picture MakeLogoInvitation(const Sources& s);
Picture MakeLogoDate(const Sources& s);
Picture MakeLogoClosing(const Sources& s);
Picture MakeTitle(const Sources& s);
Palette InvitationPalette();
Picture MakeWarpTexture();
Picture MakeHeightMap();
Picture MakeBottomLogo(const Sources& s);
struct FontBuild {
    Picture sheet;
    FontTable glyphs;
    std::string metrics;
};
FontBuild MakeFont(const Sources& s);
// The invitation text from its source, wrapped and centred with the font.
std::string LayOutInvitation(const std::string& source, const FontTable& font);


}  // namespace art
