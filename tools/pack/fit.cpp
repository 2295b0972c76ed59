#include "fit.h"

#include <libimagequant.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <numeric>

#include "commands.h"
#include "rules.h"

namespace pack {

namespace {

using Palette8 = std::array<uint8_t, 768>;

struct Rgba {
    uint8_t r = 0, g = 0, b = 0, a = 255;
};

int Luma8(const Rgba& c) { return 30 * c.r + 59 * c.g + 11 * c.b; }

Rgba Colour(const Palette8& p, int i) { return {p[size_t(i) * 3], p[size_t(i) * 3 + 1], p[size_t(i) * 3 + 2], 255}; }

void Put(Palette8& p, int i, const Rgba& c) {
    p[size_t(i) * 3] = c.r;
    p[size_t(i) * 3 + 1] = c.g;
    p[size_t(i) * 3 + 2] = c.b;
}

bool SameRgb(const Rgba& a, const Rgba& b) { return a.r == b.r && a.g == b.g && a.b == b.b; }

// Every pixel as a colour: an indexed picture through its palette.
std::vector<Rgba> Pixels(const Source& s) {
    std::vector<Rgba> out(size_t(s.width) * size_t(s.height));
    for (size_t i = 0; i < out.size(); ++i) {
        if (s.indexed) {
            out[i] = Colour(s.palette, s.indices[i]);
            out[i].a = s.alphas[s.indices[i]];
        } else {
            out[i] = {s.rgba[i * 4], s.rgba[i * 4 + 1], s.rgba[i * 4 + 2], s.rgba[i * 4 + 3]};
        }
    }
    return out;
}

// Half-transparent pixels over black, as the show's cleared frame is.
void OverBlack(std::vector<Rgba>& pixels) {
    for (Rgba& c : pixels) {
        c = {uint8_t(c.r * c.a / 255), uint8_t(c.g * c.a / 255), uint8_t(c.b * c.a / 255), 255};
    }
}

bool IsGreyRamp(const Palette8& p) {
    for (int i = 0; i < 256; ++i) {
        if (p[size_t(i) * 3] != i || p[size_t(i) * 3 + 1] != i || p[size_t(i) * 3 + 2] != i) return false;
    }
    return true;
}

bool SameColours(const Palette8& a, const Palette8& b, int first, int last) {
    return std::equal(a.begin() + first * 3, a.begin() + (last + 1) * 3, b.begin() + first * 3);
}

bool UsesOnly(const Source& s, int first, int last) {
    return std::all_of(s.indices.begin(), s.indices.end(), [&](uint8_t v) { return v == 0 || (v >= first && v <= last); });
}

// A picture whose palette a paint program reordered still has the screen's
// colours: each pixel's colour is looked up among first..last of `shared`
// (the lowest index of a colour that is there twice). Pixels see-through by
// `seeThrough` become 0. False when some colour is not there.
bool MatchBack(const std::vector<Rgba>& pixels, const Palette8& shared, int first, int last, const Rgba* seeThrough,
               std::vector<uint8_t>& out) {
    std::map<uint32_t, uint8_t> index;
    for (int i = last; i >= first; --i) {
        const Rgba c = Colour(shared, i);
        index[uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | c.b] = uint8_t(i);
    }
    out.assign(pixels.size(), 0);
    for (size_t i = 0; i < pixels.size(); ++i) {
        const Rgba& c = pixels[i];
        if (seeThrough && (c.a < 128 || SameRgb(c, *seeThrough))) continue;
        const auto it = index.find(uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | c.b);
        if (it == index.end()) return false;
        out[i] = it->second;
    }
    return true;
}

// libimagequant's palette of at most `colours` entries and each pixel's
// entry in it; no dithering, which would cost the run-length code dearly.
struct Quantised {
    std::vector<Rgba> palette;
    std::vector<uint8_t> indices;
};

Quantised Quantise(const std::vector<Rgba>& pixels, int width, int height, int colours) {
    Quantised q;
    std::unique_ptr<liq_attr, void (*)(liq_attr*)> attr(liq_attr_create(), liq_attr_destroy);
    liq_set_max_colors(attr.get(), colours);
    liq_set_speed(attr.get(), 3);
    std::unique_ptr<liq_image, void (*)(liq_image*)> image(
        liq_image_create_rgba(attr.get(), pixels.data(), width, height, 0), liq_image_destroy);
    liq_result* raw = nullptr;
    if (!image || liq_image_quantize(image.get(), attr.get(), &raw) != LIQ_OK) return q;
    std::unique_ptr<liq_result, void (*)(liq_result*)> result(raw, liq_result_destroy);
    liq_set_dithering_level(result.get(), 0.0f);
    q.indices.resize(pixels.size());
    if (liq_write_remapped_image(result.get(), image.get(), q.indices.data(), q.indices.size()) != LIQ_OK) {
        q.indices.clear();
        return q;
    }
    const liq_palette* p = liq_get_palette(result.get());
    for (unsigned i = 0; i < p->count; ++i) q.palette.push_back({p->entries[i].r, p->entries[i].g, p->entries[i].b, p->entries[i].a});
    return q;
}

std::string Plural(size_t n, const char* one) { return std::to_string(n) + " " + one + (n == 1 ? "" : "s"); }

// A logo: its colours, at most 64 of them, sorted from dark to bright and
// spread over 0..255 with the steps between them filled in, so that the
// show's sums and averages of indices land on colours between the ones they
// mix.
Picture FitLogo(const Source& s, std::string& note) {
    std::vector<Rgba> pixels = Pixels(s);
    OverBlack(pixels);
    Quantised q = Quantise(pixels, s.width, s.height, 64);
    Picture p;
    p.width = s.width;
    p.height = s.height;
    if (q.palette.empty()) return p;
    std::vector<int> order(q.palette.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return Luma8(q.palette[a]) < Luma8(q.palette[b]); });
    const int n = int(order.size());
    std::vector<int> place(size_t(n), 0);  // the index each colour gets
    for (int k = 0; k < n; ++k) place[size_t(order[size_t(k)])] = n == 1 ? 0 : (k * 255 + (n - 1) / 2) / (n - 1);
    for (int k = 0; k < n; ++k) {
        const Rgba& from = q.palette[size_t(order[size_t(k)])];
        const Rgba& to = q.palette[size_t(order[size_t(std::min(k + 1, n - 1))])];
        const int a = place[size_t(order[size_t(k)])];
        const int b = k + 1 < n ? place[size_t(order[size_t(k + 1)])] : 256;
        for (int i = a; i < b && i < 256; ++i) {
            const int t = b - a, u = i - a;
            Put(p.palette, i,
                {uint8_t((from.r * (t - u) + to.r * u + t / 2) / t), uint8_t((from.g * (t - u) + to.g * u + t / 2) / t),
                 uint8_t((from.b * (t - u) + to.b * u + t / 2) / t), 255});
        }
    }
    // The show keeps 6 bits a component: where that makes a step darker
    // than the one before, the step keeps the colour before.
    for (int i = 1; i < 256; ++i) {
        if (Luma(p.palette, i) < Luma(p.palette, i - 1)) Put(p.palette, i, Colour(p.palette, i - 1));
    }
    p.pixels.resize(q.indices.size());
    for (size_t i = 0; i < q.indices.size(); ++i) p.pixels[i] = uint8_t(place[q.indices[i]]);
    note = "made an intensity picture through a dark-to-bright ramp of its " + Plural(size_t(n), "colour");
    return p;
}

Picture FitTitle(const Source& s, std::string& note) {
    std::vector<Rgba> pixels = Pixels(s);
    OverBlack(pixels);
    const Quantised q = Quantise(pixels, s.width, s.height, 256);
    Picture p;
    p.width = s.width;
    p.height = s.height;
    for (size_t i = 0; i < q.palette.size(); ++i) Put(p.palette, int(i), q.palette[i]);
    p.pixels = q.indices;
    note = "quantised to " + Plural(q.palette.size(), "colour");
    return p;
}

// The font or the band: see-through where transparent or in the screen's
// colour 0 (as an extracted picture shows it), the rest quantised into
// first..last of the shared palette, dark to bright.
Picture FitOverlay(const Source& s, const Rgba& seeThrough, int first, int last, Palette8& shared, std::string& note) {
    std::vector<Rgba> pixels = Pixels(s);
    Picture p;
    p.width = s.width;
    p.height = s.height;
    if (MatchBack(pixels, shared, first, last, &seeThrough, p.pixels)) {
        note = "its colours found at " + std::to_string(first) + ".." + std::to_string(last) +
               " of the screen's palette";
        return p;
    }
    size_t clear = 0;
    for (Rgba& c : pixels) {
        if (c.a < 128 || SameRgb(c, seeThrough)) {
            c = {0, 0, 0, 0};
            ++clear;
        } else {
            c.a = 255;
        }
    }
    const int room = last - first + 1;
    const Quantised q = Quantise(pixels, s.width, s.height, room + (clear ? 1 : 0));
    std::vector<int> opaque;
    for (size_t i = 0; i < q.palette.size(); ++i) {
        if (q.palette[i].a >= 128) opaque.push_back(int(i));
    }
    std::stable_sort(opaque.begin(), opaque.end(), [&](int a, int b) { return Luma8(q.palette[a]) < Luma8(q.palette[b]); });
    std::vector<int> place(q.palette.size(), 0);
    for (size_t k = 0; k < opaque.size(); ++k) {
        // More opaque colours than room cannot come from the limit above;
        // should the library give them, they share the last place.
        const int at = first + std::min(int(k), room - 1);
        place[size_t(opaque[k])] = at;
        if (int(k) < room) Put(shared, at, q.palette[size_t(opaque[k])]);
    }
    p.pixels.resize(q.indices.size());
    for (size_t i = 0; i < q.indices.size(); ++i) p.pixels[i] = uint8_t(place[q.indices[i]]);
    note = "mapped to " + Plural(std::min<size_t>(opaque.size(), size_t(room)), "colour") + " at " +
           std::to_string(first) + ".." + std::to_string(last) + ", " + std::to_string(clear) +
           " see-through pixels at 0";
    return p;
}

// The texture's or the height map's levels: kept when the palette is a grey
// ramp or the screen's own; otherwise the texture's colours go to the
// nearest warp-ramp colour (the show halves the texture's levels) and the
// height map's to their brightness.
Picture FitLevels(int index, const Source& s, const Palette8& shared, std::string& note, bool& remapped) {
    remapped = false;
    Picture p;
    p.width = s.width;
    p.height = s.height;
    p.pixels.resize(size_t(s.width) * size_t(s.height));
    if (s.indexed && (IsGreyRamp(s.palette) || SameColours(s.palette, shared, 0, kWarpColours - 1))) {
        p.pixels = s.indices;
        return p;
    }
    const std::vector<Rgba> pixels = Pixels(s);
    if (!s.indexed && s.grey) {
        for (size_t i = 0; i < pixels.size(); ++i) p.pixels[i] = pixels[i].r;
        note = "a grey picture: grey level i is level i";
        return p;
    }
    remapped = true;
    if (MatchBack(pixels, shared, 0, 255, nullptr, p.pixels)) {
        note = "its colours found in the screen's palette: their indices are the levels";
        return p;
    }
    if (index == kHeightMapEntry) {
        for (size_t i = 0; i < pixels.size(); ++i) p.pixels[i] = uint8_t((Luma8(pixels[i]) + 50) / 100);
        note = "its colours' brightness taken for heights";
        return p;
    }
    std::map<uint32_t, uint8_t> nearest;
    for (size_t i = 0; i < pixels.size(); ++i) {
        const Rgba& c = pixels[i];
        const uint32_t key = uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | c.b;
        auto it = nearest.find(key);
        if (it == nearest.end()) {
            int best = 0;
            long bestDistance = -1;
            for (int k = 0; k < 128; ++k) {
                const Rgba r = Colour(shared, k);
                const long d = long(r.r - c.r) * (r.r - c.r) + long(r.g - c.g) * (r.g - c.g) + long(r.b - c.b) * (r.b - c.b);
                if (bestDistance < 0 || d < bestDistance) bestDistance = d, best = k;
            }
            it = nearest.emplace(key, uint8_t(2 * best)).first;
        }
        p.pixels[i] = it->second;
    }
    note = "its colours mapped to the nearest of the warp ramp's";
    return p;
}

}  // namespace

Source FromPicture(const Picture& picture) {
    Source s;
    s.width = picture.width;
    s.height = picture.height;
    s.indexed = true;
    s.indices = picture.pixels;
    s.palette = picture.palette;
    s.paletteSize = 256;
    s.alphas.fill(255);
    return s;
}

std::array<Fitted, 10> FitAll(const std::array<Source, 10>& sources, bool strict, std::vector<std::string>& problems) {
    std::array<Fitted, 10> out;
    auto refuse = [&](int index, const std::string& why) {
        problems.push_back(EntryFileStem(index) + ": " + why + "; --strict refuses to fit it");
    };
    auto keep = [](const Source& s) {
        Picture p;
        p.width = s.width;
        p.height = s.height;
        p.pixels = s.indices;
        p.palette = s.palette;
        return p;
    };

    for (int i = 0; i < 5; ++i) {
        const Source& s = sources[size_t(i)];
        if (s.indexed && FirstFall(s.palette) < 0) {
            out[size_t(i)].picture = keep(s);
        } else if (strict) {
            refuse(i, s.indexed ? "its palette is no dark-to-bright ramp" : "not a palette picture");
        } else {
            out[size_t(i)].picture = FitLogo(s, out[size_t(i)].note);
        }
    }
    if (sources[5].indexed) {
        out[5].picture = keep(sources[5]);
    } else if (strict) {
        refuse(5, "not a palette picture");
    } else {
        out[5].picture = FitTitle(sources[5], out[5].note);
    }

    // The invitation screen's palette: the band's when the band keeps to
    // its colours, else that of the first palette picture of the texture,
    // the font and the height map (an extracted folder has it in all four).
    const Source& band = sources[kBottomLogoEntry];
    const Source& font = sources[kFontSheetEntry];
    const bool bandKept = band.indexed && UsesOnly(band, kBandFirst, kBandLast);
    const bool fontKept = font.indexed && UsesOnly(font, kFontFirst, kFontLast);
    Palette8 shared{};
    bool found = false;
    for (int i : {kBottomLogoEntry, kWarpTextureEntry, kFontSheetEntry, kHeightMapEntry}) {
        const Source& s = sources[size_t(i)];
        if (s.indexed && (i != kBottomLogoEntry || bandKept) && !IsGreyRamp(s.palette)) {
            shared = s.palette;
            found = true;
            break;
        }
    }
    if (!found) {
        problems.push_back("no palette for the invitation screen: give at least one of " +
                           EntryFileStem(kWarpTextureEntry) + ", " + EntryFileStem(kFontSheetEntry) + " or " +
                           EntryFileStem(kBottomLogoEntry) +
                           " as a palette PNG with the screen's colours (the warp ramp at 0..198)");
        return out;
    }
    const Rgba seeThrough = Colour(shared, 0);
    const Palette8 reference = shared;  // before the font and the band bring their own colours

    if (fontKept) {
        out[kFontSheetEntry].picture = keep(font);
        std::copy(font.palette.begin() + kFontFirst * 3, font.palette.begin() + (kFontLast + 1) * 3,
                  shared.begin() + kFontFirst * 3);
    } else if (strict) {
        refuse(kFontSheetEntry, font.indexed ? "it uses colours outside 0 and 199..215" : "not a palette picture");
    } else {
        out[kFontSheetEntry].picture =
            FitOverlay(font, seeThrough, kFontFirst, kFontLast, shared, out[kFontSheetEntry].note);
    }
    if (bandKept) {
        out[kBottomLogoEntry].picture = keep(band);
        std::copy(band.palette.begin() + kBandFirst * 3, band.palette.end(), shared.begin() + kBandFirst * 3);
    } else if (strict) {
        refuse(kBottomLogoEntry, band.indexed ? "it uses colours outside 0 and 216..255" : "not a palette picture");
    } else {
        out[kBottomLogoEntry].picture =
            FitOverlay(band, seeThrough, kBandFirst, kBandLast, shared, out[kBottomLogoEntry].note);
    }
    for (int i : {kWarpTextureEntry, kHeightMapEntry}) {
        const Source& s = sources[size_t(i)];
        std::string note;
        bool remapped = false;
        Picture p = FitLevels(i, s, reference, note, remapped);
        if (strict && remapped) {
            refuse(i, "its palette is neither a grey ramp nor the invitation screen's");
            continue;
        }
        out[size_t(i)].picture = std::move(p);
        out[size_t(i)].note = note;
    }
    for (int i = kWarpTextureEntry; i <= kBottomLogoEntry; ++i) out[size_t(i)].picture.palette = shared;
    for (int i = 0; i < 10; ++i) {
        const Picture& p = out[size_t(i)].picture;
        if (!out[size_t(i)].note.empty() && p.pixels.size() != size_t(p.width) * size_t(p.height)) {
            problems.push_back(EntryFileStem(i) + ": libimagequant could not reduce its colours; save it as a "
                                                  "palette PNG of at most 256 colours");
        }
    }
    return out;
}

}  // namespace pack
