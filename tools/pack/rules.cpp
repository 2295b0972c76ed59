/*
 * Checks a picture against what the show does with the colours of its archive entry, and turns
 * each broken rule into a sentence that names the fault and how to mend it. Luma weighs a palette
 * entry after cutting its 8-bit components to the show's 6 bits. FirstFall and the bottom-logo
 * check both use it to compare neighbouring entries and find where a ramp first gets darker.
 * Outside lists the indices a font or band uses beyond its own range. ColourProblems gives the
 * rules a picture breaks, while ColourWarnings only flags a band whose rows over the text hide it.
 */
#include "rules.h"

#include <algorithm>
#include <set>

#include "host/picture.h"

namespace pack {

// Entries 0..4 are the logos; negative indices are not.
bool IsLogo(int index) { return index >= 0 && index < 5; }

int Luma(const std::array<uint8_t, 768>& p, int i) {
    // Each component is shifted down to 6 bits before the 30/59/11 weighting, so entries that
    // differ only in their two low bits weigh the same; white (255,255,255) gives 63 × 100 = 6300.
    return 30 * (p[size_t(i) * 3] >> 2) + 59 * (p[size_t(i) * 3 + 1] >> 2) + 11 * (p[size_t(i) * 3 + 2] >> 2);
}

int FirstFall(const std::array<uint8_t, 768>& palette) {
    for (int i = 1; i < 256; ++i) {
        // The comparison is strict, so equal neighbours still count as rising: an all-black
        // palette returns -1.
        if (Luma(palette, i) < Luma(palette, i - 1)) return i;
    }
    return -1;
}

namespace {

// The used indices outside {0} and first..last, as "1, 2, 17 and 3 more".
std::string Outside(const Picture& picture, int first, int last) {
    std::set<int> stray;
    for (uint8_t v : picture.pixels) {
        // Colour 0 is see-through and never reported; the set keeps the strays sorted and each
        // once.
        if (v != 0 && (v < first || v > last)) stray.insert(v);
    }
    if (stray.empty()) return {};
    std::string s;
    int shown = 0;
    for (int v : stray) {
        if (shown == 4) break;
        s += (shown ? ", " : "") + std::to_string(v);
        ++shown;
    }
    // At most four are named: strays {1, 2, 17, 30, 40, 41} give "1, 2, 17, 30 and 2 more".
    if (stray.size() > 4) s += " and " + std::to_string(stray.size() - 4) + " more";
    return s;
}

}  // namespace

std::vector<std::string> ColourProblems(int index, const Picture& picture) {
    std::vector<std::string> problems;
    const std::string build = "kestrel-pack build fits it when given the picture as PNG";
    if (IsLogo(index)) {
        const int fall = FirstFall(picture.palette);
        if (fall >= 0) {
            problems.push_back("its palette is no dark-to-bright ramp (colour " + std::to_string(fall) +
                               " is darker than colour " + std::to_string(fall - 1) +
                               "), so the ghosting and the melt come out in the wrong colours; order the palette "
                               "from dark to bright, or " + build);
        }
    } else if (index == kFontSheetEntry) {
        const std::string stray = Outside(picture, kFontFirst, kFontLast);
        if (!stray.empty()) {
            problems.push_back("the font uses colours " + stray +
                               ", which the invitation screen shows as warp or band colours; the font may use "
                               "only 199..215 (0 is see-through): " + build);
        }
    } else if (index == kBottomLogoEntry) {
        // Only the warp's entries 0..198 are walked, and the break reports just the first fall.
        for (int i = 1; i < kWarpColours; ++i) {
            if (Luma(picture.palette, i) < Luma(picture.palette, i - 1)) {
                problems.push_back("its colours 0..198, the warp's, are no dark-to-bright ramp (colour " +
                                   std::to_string(i) + " is darker than colour " + std::to_string(i - 1) +
                                   "), so the warp comes out in patches; keep the invitation palette's 0..198 as "
                                   "extracted, or " + build);
                break;
            }
        }
        // The band check runs even when the warp ramp failed, so both problems can be listed.
        const std::string stray = Outside(picture, kBandFirst, kBandLast);
        if (!stray.empty()) {
            problems.push_back("the band uses colours " + stray +
                               ", but its palette is the whole invitation screen's: 0..198 colour the warp and "
                               "199..215 the text; the band may use only 216..255 (0 is see-through): " + build);
        }
    }
    // Entries other than the logos, the font sheet and the bottom logo always come back with no
    // problems.
    return problems;
}

std::vector<std::string> ColourWarnings(int index, const Picture& picture) {
    // The band lies over screen rows 330..479; its first 70 rows cover the
    // warp and the scrolling text, the rest only the cleared screen.
    constexpr int kRowsOverText = 70;
    std::vector<std::string> warnings;
    // Only the bottom logo is checked, and only when it has at least 70 rows to look at.
    if (index != kBottomLogoEntry || picture.width <= 0 || picture.height < kRowsOverText) return warnings;
    const auto over = picture.pixels.begin();
    // A single colour-0 pixel among the first width × 70 pixels lets the text show through, so
    // there is no warning.
    if (std::find(over, over + ptrdiff_t(picture.width) * kRowsOverText, uint8_t{0}) != over + ptrdiff_t(picture.width) * kRowsOverText)
        return warnings;
    // As an extracted picture shows it: the show keeps 6 bits a component.
    auto shown = [&](int k) { return std::to_string(host::Picture::To8Bit(uint8_t(picture.palette[size_t(k)] >> 2))); };
    // Entry 0's three components, palette bytes 0, 1 and 2, are joined as "r,g,b".
    const std::string rgb = shown(0) + "," + shown(1) + "," + shown(2);
    warnings.push_back("its top 70 rows, which lie over the scrolling text (screen rows 330..399), have no "
                       "see-through pixel, so they hide the text's last three lines on the screen as an opaque "
                       "strip; if the band was flattened onto a background, make that background see-through: "
                       "transparent in a PNG with alpha, or colour 0 (RGB " + rgb +
                       " in the extracted picture) in a palette PNG");
    return warnings;
}

}  // namespace pack
