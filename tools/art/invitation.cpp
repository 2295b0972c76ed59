// The pictures of the invitation screen. They share one palette, the bottom
// band's: the warp draws texture/2 + height, so entries 0..198 are one smooth
// ramp from deep blue to ice, and the font and the band keep to 199..255.
#include <vector>

#include "art/art.h"
#include "art/canvas.h"
#include "art/lettering.h"
#include "art/shapes.h"

namespace art {

namespace {
constexpr int kTexW = 320;
constexpr int kTexPeriod = 200;  // the show's texture offset wraps every 64,000 bytes
}  // namespace

Palette InvitationPalette() {
    Palette p{};
    Ramp(p, {{0, {0, 0, 5}}, {40, {4, 3, 18}}, {80, {8, 12, 34}}, {120, {10, 26, 46}}, {160, {22, 42, 55}},
             {198, {44, 58, 62}}});
    // Outline and fill of the font.
    Set(p, kFontOutline, {0, 0, 4});
    Ramp(p, {{kFontFirst, {63, 63, 63}}, {kFontFirst + 6, {63, 60, 40}}, {kFontLast, {62, 40, 8}}});
    // The band: chrome lettering 216..231, the panel 232..243, the bird 244..249, details 250..255.
    Ramp(p, {{216, {63, 63, 63}}, {223, {34, 44, 58}}, {224, {10, 12, 24}}, {225, {40, 30, 22}}, {231, {63, 58, 40}}});
    Ramp(p, {{232, {14, 18, 34}}, {243, {2, 2, 8}}});
    Ramp(p, {{244, {20, 8, 3}}, {249, {60, 36, 14}}});
    Ramp(p, {{250, {22, 28, 44}}, {255, {63, 63, 63}}});
    return p;
}

// Bevelled tiles of several brightnesses, each face shaded from top to bottom;
// the warp bends them into a flowing, lit surface. 40 pixels divides both 320 and the
// 200-row period, so the texture tiles seamlessly in both directions.
Picture MakeWarpTexture() {
    const EntryLayout& e = kEntries[6];
    Picture p;
    p.width = e.width;
    p.height = e.height;
    p.pixels.resize(size_t(p.width) * p.height);
    static const int kLevels[5][8] = {{60, 150, 90, 200, 40, 170, 110, 230},
                                      {180, 30, 220, 70, 140, 250, 20, 120},
                                      {100, 240, 50, 160, 210, 80, 190, 10},
                                      {210, 120, 170, 20, 100, 40, 230, 150},
                                      {30, 190, 130, 240, 60, 200, 90, 170}};
    for (int y = 0; y < p.height; ++y) {
        const int ty = y % kTexPeriod;
        const int row = ty / 40, inRow = ty % 40;
        for (int x = 0; x < kTexW; ++x) {
            const int col = x / 40, inCol = x % 40;
            // Levels squeezed into 40..200 so the light of the height map stands out.
            int v = 40 + kLevels[row][col] * 160 / 255;
            if (inRow == 0 || inCol == 0) v = v / 3;                          // grout
            else if (inRow <= 3 || inCol <= 3) v = Clamp(v + 40, 0, 255);     // lit bevel
            else if (inRow >= 37 || inCol >= 37) v = Clamp(v - 40, 0, 255);   // shaded bevel
            else v = Clamp(v + 20 - inRow, 0, 255);                           // the face
            p.pixels[size_t(y) * kTexW + x] = uint8_t(v);
        }
    }
    p.palette = InvitationPalette();
    return p;
}

namespace {

// Box blur, rows then columns, `passes` times: close to a Gaussian, in integers.
void Blur(std::vector<int32_t>& v, int w, int h, int radius, int passes) {
    std::vector<int32_t> t(v.size());
    const int n = 2 * radius + 1;
    for (int p = 0; p < passes; ++p) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                int64_t sum = 0;
                for (int k = -radius; k <= radius; ++k) sum += v[size_t(y) * w + size_t(Clamp(x + k, 0, w - 1))];
                t[size_t(y) * w + x] = int32_t(sum / n);
            }
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                int64_t sum = 0;
                for (int k = -radius; k <= radius; ++k) sum += t[size_t(Clamp(y + k, 0, h - 1)) * w + x];
                v[size_t(y) * w + x] = int32_t(sum / n);
            }
    }
}

}  // namespace

// Smooth light: a glow in the middle and the kestrel pressed into the surface,
// softened so that the texture flows round it. The show divides each byte by
// 3.56, adds it as light and bends the texture by it. Bytes are stored as the
// smallest value that gives their level, so the levels are exact.
Picture MakeHeightMap() {
    const EntryLayout& e = kEntries[8];
    const int w = e.width, h = e.height;
    Picture p;
    p.width = w;
    p.height = h;
    std::vector<int32_t> bird(size_t(w) * h, 0);
    const Mask k = KestrelAt(w, h, 160 - 110, 100 - 124, 220).all;
    for (size_t i = 0; i < bird.size(); ++i) bird[i] = k.bits[i] ? 1024 : 0;
    Blur(bird, w, h, 3, 3);
    p.pixels.resize(size_t(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // The glow: 1 - (d/R)^2, squared, out to R = 190.
            const int64_t d2 = int64_t(x - 160) * (x - 160) + int64_t(y - 100) * (y - 100) * 2;
            const int64_t r2 = 190 * 190;
            const int64_t f = d2 < r2 ? (r2 - d2) * 1024 / r2 : 0;
            const int64_t level = 16 * f * f / (1024 * 1024) + 55 * int64_t(bird[size_t(y) * w + x]) / 1024;
            const int lv = int(Clamp(int32_t(level), 0, 71));
            p.pixels[size_t(y) * w + x] = uint8_t((lv * 356 + 99) / 100);
        }
    p.palette = InvitationPalette();
    return p;
}

Picture MakeBottomLogo(const Sources& s) {
    constexpr int W = 640, H = 150;
    Image img(W, H);
    // The panel: rows 70.. cover the part of the screen nothing else draws.
    const int panelTop = 62;
    img.Paint(Rect(W, H, 0, panelTop, W, H), [&](int, int y) { return uint8_t(Lerp(232, 243, y - panelTop, H - panelTop)); });
    // Blinds above the panel, closer together towards it: the text and the
    // warp fade into the band instead of being cut off.
    for (int y = 24; y < panelTop; ++y) {
        const int step = y < 40 ? 4 : (y < 52 ? 3 : 2);
        if ((panelTop - y) % step == 0) img.Paint(Rect(W, H, 0, y, W, y + 1), uint8_t(232));
    }
    img.Paint(Rect(W, H, 0, panelTop, W, panelTop + 1), uint8_t(255));
    img.Paint(Rect(W, H, 0, panelTop + 1, W, panelTop + 2), uint8_t(252));

    const Typeface bold(s.fontDir + "/DejaVuSans-Bold.ttf");
    LetteringStyle big;
    big.pixelHeight = 74;
    big.stretchX = 56000;
    big.shear = 12000;
    const Mask name = PlaceLettering(bold.Render("KESTREL'98", big), W, H, 190, 108);
    int x0, y0, x1, y1;
    name.Bounds(x0, y0, x1, y1);
    const int horizon = y0 + (y1 - y0) * 11 / 20;
    img.Paint(Dilated(name, 2) - name, uint8_t(224));
    img.Paint(name, [&](int, int y) {
        return uint8_t(y < horizon ? Lerp(216, 223, y - y0, horizon - y0) : Lerp(225, 231, y - horizon, y1 - horizon));
    });

    const KestrelMasks k = KestrelAt(W, H, 8, 0, 170);
    img.Paint(Dilated(k.all, 1) - k.all, uint8_t(243));
    img.Paint(k.wings, [&](int, int y) { return uint8_t(Lerp(249, 246, y, 70)); });
    img.Paint(k.wingTips, uint8_t(245));
    img.Paint(k.tail | k.body, [&](int, int y) { return uint8_t(Lerp(249, 247, y, 150)); });
    img.Paint(k.tailBand, uint8_t(244));
    img.Paint(k.head, uint8_t(248));
    img.Paint(k.spots | k.malar | k.eyes, uint8_t(244));

    LetteringStyle small;
    small.pixelHeight = 12;
    small.tracking = 2;
    small.mono = true;
    const Mask info = PlaceLettering(bold.Render("24-26 JULY 1998  *  HOLLOWMERE TOWN HALL", small), W, H, 196, 128);
    img.Paint(info, uint8_t(253));
    const Mask keys = PlaceLettering(bold.Render("UP/DOWN  PGUP/PGDN  ESC", small), W, H, 196, 143);
    img.Paint(keys, uint8_t(251));

    Picture p;
    p.width = W;
    p.height = H;
    p.pixels = img.px;
    p.palette = InvitationPalette();
    return p;
}

}  // namespace art
