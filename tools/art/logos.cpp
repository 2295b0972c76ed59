// The five logos of the opening. Each is an intensity picture through a
// palette whose brightness rises with the index: the show adds quarter
// indices of displaced copies (ghosts) and averages neighbours (melting),
// which only reads right when a higher index is a brighter colour. Shapes are
// flat with colours that change per row, so that the run-length code stays
// within each entry's few bytes.
#include <string>

#include "art/art.h"
#include "art/canvas.h"
#include "art/lettering.h"
#include "art/shapes.h"

namespace art {

namespace {

constexpr int W = 320;
constexpr int H = 200;

Picture Finish(const Image& img, const Palette& pal) {
    Picture p;
    p.width = img.w;
    p.height = img.h;
    p.pixels = img.px;
    p.palette = pal;
    return p;
}

// Chrome: bright sky at the top of the letters, a dark horizon across the
// middle, bright ground below it. `top` and `bottom` are the rows the
// lettering spans.
uint8_t Chrome(int y, int top, int bottom) {
    const int span = bottom - top;
    const int t = Clamp(y - top, 0, span);
    const int horizon = span * 11 / 20;
    if (t < horizon) return uint8_t(Lerp(252, 120, t, horizon));
    return uint8_t(Lerp(150, 236, t - horizon, span - horizon));
}

}  // namespace

// 1: the party's name.
Picture MakeLogoName(const Sources& s) {
    Palette pal{};
    Ramp(pal, {{0, {0, 0, 0}}, {1, {1, 1, 3}}, {60, {5, 6, 22}}, {120, {12, 22, 44}}, {180, {26, 42, 58}},
               {230, {46, 56, 63}}, {255, {63, 63, 63}}});
    Image img(W, H);
    const Typeface bold(s.fontDir + "/DejaVuSans-Bold.ttf");
    LetteringStyle big;
    big.pixelHeight = 70;
    big.stretchX = 40000;
    big.shear = 14000;
    big.tracking = -1;
    const Lettering name = bold.Render("KESTREL'98", big);
    const int base = 114;
    const Mask letters = PlaceCentred(name, W, H, W / 2, base);
    int x0, y0, x1, y1;
    letters.Bounds(x0, y0, x1, y1);
    const Mask rim = Dilated(letters, 2);
    const Mask shadow = Shifted(rim, 4, 5) - rim;
    img.Paint(shadow, 34);
    img.Paint(rim - letters, [&](int, int y) { return uint8_t(Lerp(70, 110, y - y0, y1 - y0)); });
    img.Paint(letters, [&](int, int y) { return Chrome(y, y0, y1); });

    // A rule under the name and the words beneath it.
    const Mask rule = Rect(W, H, 34, base + 14, W - 34, base + 16);
    img.Paint(rule, [](int, int y) { return uint8_t(y == 126 ? 200 : 140); });
    LetteringStyle small;
    small.pixelHeight = 15;
    small.tracking = 4;
    const Lettering sub = bold.Render("THE DEMO PARTY", small);
    const Mask subMask = PlaceCentred(sub, W, H, W / 2, base + 38);
    img.Paint(subMask, [&](int, int y) { return uint8_t(Lerp(230, 150, y - (base + 27), 12)); });
    return Finish(img, pal);
}

// 2: the bird.
Picture MakeLogoBird(const Sources&) {
    Palette pal{};
    // Kestrel colours: dark brown through rust and orange to cream.
    Ramp(pal, {{0, {0, 0, 0}}, {1, {2, 1, 1}}, {60, {14, 6, 3}}, {120, {32, 14, 5}}, {170, {50, 26, 8}},
               {215, {60, 42, 18}}, {255, {63, 60, 46}}});
    Image img(W, H);
    constexpr int kTop = -40, kSize = 270;
    const KestrelMasks k = KestrelAt(W, H, 25, kTop, kSize);
    // Rows in the bird's design units, so the shading follows the drawing.
    const auto d = [](int y) { return (y - kTop) * 1000 / kSize; };
    img.Paint(k.wings, [&](int, int y) { return uint8_t(Lerp(240, 150, d(y) - 220, 240)); });
    img.Paint(k.wingTips, [&](int, int y) { return uint8_t(Lerp(120, 70, d(y) - 220, 200)); });
    img.Paint(k.tail, [&](int, int y) { return uint8_t(Lerp(210, 150, d(y) - 480, 360)); });
    img.Paint(k.tailBand, uint8_t(60));
    img.Paint(k.body, [&](int, int y) { return uint8_t(Lerp(252, 190, d(y) - 220, 310)); });
    img.Paint(k.head, [&](int, int y) { return uint8_t(Lerp(150, 215, d(y) - 172, 110)); });
    img.Paint(k.spots, uint8_t(90));
    img.Paint(k.malar, uint8_t(70));
    img.Paint(k.eyes, uint8_t(20));
    return Finish(img, pal);
}

// 3: "invitation", over a disc of scan lines.
Picture MakeLogoInvitation(const Sources& s) {
    Palette pal{};
    Ramp(pal, {{0, {0, 0, 0}}, {1, {2, 0, 2}}, {70, {16, 3, 20}}, {140, {38, 8, 36}}, {200, {56, 26, 44}},
               {255, {63, 58, 62}}});
    Image img(W, H);
    const int base = 112;
    const Mask disc = Ellipse(W, H, P(W / 2, 92), 150 * kSub, 62 * kSub);
    Mask lines(W, H);
    for (int y = 0; y < H; y += 3) lines = lines | Rect(W, H, 0, y, W, y + 1);
    img.Paint(disc & lines, [](int, int y) { return uint8_t(Lerp(130, 50, y - 30, 124)); });

    const Typeface italic(s.fontDir + "/DejaVuSerif-BoldItalic.ttf");
    LetteringStyle big;
    big.pixelHeight = 62;
    big.stretchX = 56000;
    const Mask letters = PlaceCentred(italic.Render("invitation", big), W, H, W / 2, base);
    int x0, y0, x1, y1;
    letters.Bounds(x0, y0, x1, y1);
    const Mask rim = Dilated(letters, 2);
    img.Paint(rim, uint8_t(12));
    img.Paint(Dilated(letters, 1) - letters, uint8_t(120));
    img.Paint(letters, [&](int, int y) { return uint8_t(Lerp(255, 150, y - y0, y1 - y0)); });

    const Typeface bold(s.fontDir + "/DejaVuSans-Bold.ttf");
    LetteringStyle small;
    small.pixelHeight = 12;
    small.tracking = 2;
    const Mask to = PlaceCentred(bold.Render("TO THE KESTREL'98 DEMO PARTY", small), W, H, W / 2, base + 54);
    img.Paint(to, [&](int, int y) { return uint8_t(Lerp(240, 170, y - (base + 43), 11)); });
    img.Paint(Rect(W, H, 50, base + 30, W - 50, base + 32), [](int, int y) { return uint8_t(y % 2 ? 130 : 190); });
    return Finish(img, pal);
}

// 4: when and where.
Picture MakeLogoDate(const Sources& s) {
    Palette pal{};
    Ramp(pal, {{0, {0, 0, 0}}, {1, {0, 2, 1}}, {70, {2, 16, 12}}, {140, {8, 36, 26}}, {200, {30, 52, 30}},
               {255, {60, 63, 48}}});
    Image img(W, H);
    const Typeface bold(s.fontDir + "/DejaVuSans-Bold.ttf");
    LetteringStyle big;
    big.pixelHeight = 56;
    big.stretchX = 52000;
    const Mask date = PlaceCentred(bold.Render("24-26 JULY", big), W, H, W / 2, 78);
    int x0, y0, x1, y1;
    date.Bounds(x0, y0, x1, y1);
    img.Paint(date, [&](int, int y) { return Chrome(y, y0, y1); });
    LetteringStyle mid;
    mid.pixelHeight = 30;
    mid.tracking = 6;
    const Lettering yearText = bold.Render("1998", mid);
    const Mask year = PlaceCentred(yearText, W, H, W / 2, 114);
    img.Paint(year, [&](int, int y) { return uint8_t(Lerp(250, 170, y - 92, 22)); });
    // Rules either side of the year.
    const int gap = yearText.mask.w / 2 + 12;
    img.Paint(Rect(W, H, 40, 102, W / 2 - gap, 105) | Rect(W, H, W / 2 + gap, 102, W - 40, 105),
              [](int, int y) { return uint8_t(y == 102 ? 220 : 140); });
    LetteringStyle small;
    small.pixelHeight = 16;
    small.tracking = 2;
    const Mask place = PlaceCentred(bold.Render("HOLLOWMERE TOWN HALL", small), W, H, W / 2, 150);
    img.Paint(place, [&](int, int y) { return uint8_t(Lerp(230, 160, y - 138, 12)); });
    return Finish(img, pal);
}

// 5: the closing logo, a striped setting sun over "BE THERE".
Picture MakeLogoClosing(const Sources& s) {
    Palette pal{};
    Ramp(pal, {{0, {0, 0, 0}}, {1, {2, 0, 0}}, {70, {24, 2, 2}}, {140, {48, 14, 2}}, {200, {62, 38, 6}},
               {255, {63, 63, 44}}});
    Image img(W, H);
    const int cx = W / 2, cy = 84, r = 66;
    const Mask sun = Ellipse(W, H, P(cx, cy), r * kSub, r * kSub);
    // The gaps widen towards the bottom like a sun sinking behind slats.
    Mask slats(W, H);
    for (int y = cy - 10, gap = 1; y < cy + r; y += 9 + gap / 2, ++gap)
        slats = slats | Rect(W, H, 0, y, W, y + 1 + gap / 2);
    img.Paint(sun - slats, [&](int, int y) { return uint8_t(Lerp(255, 120, y - (cy - r), 2 * r)); });
    // The kestrel crossing the sun, dark.
    const KestrelMasks k = KestrelAt(W, H, cx - 45, cy - 62, 90);
    img.Paint(k.all, uint8_t(18));
    const Typeface bold(s.fontDir + "/DejaVuSans-Bold.ttf");
    LetteringStyle big;
    big.pixelHeight = 44;
    big.stretchX = 60000;
    big.tracking = 2;
    const Mask words = PlaceCentred(bold.Render("BE THERE!", big), W, H, W / 2, 186);
    int x0, y0, x1, y1;
    words.Bounds(x0, y0, x1, y1);
    img.Paint(Dilated(words, 2) - words, uint8_t(40));
    img.Paint(words, [&](int, int y) { return Chrome(y, y0, y1); });
    return Finish(img, pal);
}

}  // namespace art
