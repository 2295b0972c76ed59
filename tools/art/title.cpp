// The title card: a lake in the mountains at dusk, the sun going down behind
// the peaks with a kestrel hovering in front of it, and the party's name in
// chrome above. The palette is pulsed in brightness only, so each part of the
// scene keeps its own range of colours.
#include <string>
#include <vector>

#include "art/art.h"
#include "art/canvas.h"
#include "art/lettering.h"
#include "art/shapes.h"

namespace art {

namespace {

constexpr int W = 640;
constexpr int H = 480;
constexpr int kHorizon = 338;  // the far shore, where the water begins
constexpr int kSunX = 446, kSunY = 262, kSunR = 70;

// Palette ranges.
constexpr int kSky = 1, kSkyLast = 95;
constexpr int kSun = 96, kSunLast = 111;
constexpr int kFar = 112;        // far range 112..119, its snow 120..127
constexpr int kMid = 128;        // 128..135 in shadow, 136..143 lit
constexpr int kNear = 144;       // 144..151 in shadow, 152..159 lit
constexpr int kWater = 160, kWaterLast = 191;
constexpr int kChrome = 192, kChromeLast = 223;
constexpr int kOutline = 224;
constexpr int kGlow = 225;       // 225..231
constexpr int kStars = 232;      // 232..239
constexpr int kWaterDark = 240;  // 240..247: reflections of the hills
constexpr int kShore = 248, kBird = 249, kSubtitle = 250, kGlitter = 251, kCloud = 252, kCloudLit = 254;

Palette TitlePalette() {
    Palette p{};
    Ramp(p, {{kSky, {2, 1, 11}}, {28, {8, 3, 22}}, {52, {22, 6, 32}}, {70, {40, 10, 32}}, {82, {54, 18, 24}},
             {kSkyLast, {63, 42, 16}}});
    Ramp(p, {{kSun, {63, 34, 8}}, {104, {63, 52, 18}}, {kSunLast, {63, 63, 50}}});
    Ramp(p, {{kFar, {26, 10, 30}}, {kFar + 7, {38, 16, 34}}});           // hazy violet, bottom to top
    Ramp(p, {{kFar + 8, {40, 26, 44}}, {kFar + 15, {63, 44, 46}}});      // snow lit pink by the sun
    Ramp(p, {{kMid, {6, 3, 14}}, {kMid + 7, {14, 6, 24}}});             // shadow faces
    Ramp(p, {{kMid + 8, {12, 6, 20}}, {kMid + 15, {34, 14, 30}}});      // lit faces
    Ramp(p, {{kNear, {2, 1, 6}}, {kNear + 7, {5, 2, 10}}});
    Ramp(p, {{kNear + 8, {4, 2, 8}}, {kNear + 15, {14, 5, 14}}});
    Ramp(p, {{kWater, {2, 1, 10}}, {176, {18, 6, 26}}, {186, {40, 16, 26}}, {kWaterLast, {58, 36, 20}}});
    Ramp(p, {{kChrome, {4, 6, 26}}, {200, {16, 30, 56}}, {207, {58, 62, 63}}, {208, {24, 8, 6}}, {214, {52, 24, 8}},
             {kChromeLast, {63, 60, 40}}});
    Set(p, kOutline, {2, 0, 6});
    Ramp(p, {{kGlow, {12, 2, 16}}, {231, {44, 10, 40}}});
    Ramp(p, {{kStars, {20, 20, 34}}, {kStars + 7, {63, 63, 63}}});
    Ramp(p, {{kWaterDark, {1, 1, 5}}, {kWaterDark + 7, {14, 6, 22}}});
    Set(p, kShore, {1, 0, 3});
    Set(p, kBird, {3, 1, 6});
    Set(p, kSubtitle, {63, 54, 36});
    Set(p, kGlitter, {63, 56, 30});
    Set(p, kCloud, {22, 6, 28});
    Set(p, kCloud + 1, {34, 10, 32});
    Set(p, kCloudLit, {56, 24, 34});
    Set(p, kCloudLit + 1, {63, 44, 34});
    return p;
}

// A ridge line by midpoint displacement: y of the top of the range for every
// column 0..W. Seeded, so every run draws the same mountains.
std::vector<int> Ridge(uint32_t seed, int top, int bottom, int roughness, int valley, int depth) {
    Rng rng(seed);
    std::vector<int> r(W + 1, 0);
    constexpr int step = 64;
    for (int x = 0; x <= W; x += step) r[size_t(x)] = top + rng.Below(bottom - top + 1);
    for (int s = step; s > 1; s /= 2) {
        const int amp = roughness * s / step + 1;
        for (int x = s / 2; x < W; x += s) {
            const int mid = (r[size_t(x - s / 2)] + r[size_t(x + s / 2)]) / 2;
            r[size_t(x)] = mid + rng.Below(2 * amp + 1) - amp;
        }
    }
    // A valley where the sun goes down, so that it shows between the peaks.
    for (int x = 0; x <= W; ++x) {
        const int d = x - kSunX;
        if (d > -valley && d < valley) r[size_t(x)] += (valley * valley - d * d) * depth / (valley * valley);
    }
    return r;
}

uint8_t SkyColour(int y) {
    const int t = Clamp(y * 1000 / kHorizon, 0, 1000);
    const int eased = (t + t * t / 1000) / 2;  // darker for longer at the top
    return uint8_t(kSky + (kSkyLast - kSky) * eased / 1000);
}

// Is the slope at x turned towards the sun? The ground falling towards the sun
// faces it. Judged on the broad shape of the range, not on every jag, so
// that whole mountain sides light up.
bool Lit(const std::vector<int>& ridge, int x) {
    constexpr int kReach = 14;
    int a = 0, b = 0;
    for (int i = 1; i <= kReach; ++i) {
        a += ridge[size_t(Clamp(x - i, 0, W))];
        b += ridge[size_t(Clamp(x + i, 0, W))];
    }
    return x < kSunX ? b > a : a > b;
}

// Paints a mountain range: below the ridge, shaded by depth and by the side
// its slope faces.
void Range(Image& img, const std::vector<int>& ridge, int shadow, int lit, int depth) {
    for (int x = 0; x < W; ++x)
        for (int y = Clamp(ridge[size_t(x)], 0, kHorizon); y < kHorizon; ++y) {
            const int below = y - ridge[size_t(x)];
            const int d = Clamp(below * 7 / depth, 0, 7);
            // Faces run down from the crests at a slant, as on real slopes.
            const int sx = x + (x < kSunX ? -below : below) * 2 / 3;
            img.At(x, y) = uint8_t((Lit(ridge, Clamp(sx, 0, W)) ? lit : shadow) + 7 - d);
        }
}

}  // namespace

Picture MakeTitle(const Sources& s) {
    Image img(W, H);
    // Sky, with rings of light around the sun.
    for (int y = 0; y < kHorizon; ++y)
        for (int x = 0; x < W; ++x) {
            const int64_t dx = x - kSunX, dy = y - kSunY;
            const int dist = ISqrt(dx * dx + dy * dy);
            const int ring = (dist - kSunR) / 16;  // 0 next to the sun
            const int lift = ring < 6 ? (6 - ring) * 3 : 0;
            img.At(x, y) = uint8_t(Clamp(SkyColour(y) + lift, kSky, kSkyLast));
        }
    // Stars in the dark upper sky.
    Rng rng(1998);
    for (int i = 0; i < 170; ++i) {
        const int x = rng.Below(W), y = rng.Below(210);
        if (y > 60 + rng.Below(150)) continue;  // fewer towards the glow
        const int b = rng.Below(8);
        img.At(x, y) = uint8_t(kStars + b);
        if (b == 7 && x > 0 && x < W - 1 && y > 0) {
            img.At(x - 1, y) = img.At(x + 1, y) = img.At(x, y - 1) = img.At(x, y + 1) = uint8_t(kStars + 3);
        }
    }
    // The sun, light at its top.
    const Mask sun = Ellipse(W, H, P(kSunX, kSunY), kSunR * kSub, kSunR * kSub);
    img.Paint(sun, [](int, int y) { return uint8_t(kSunLast - Clamp((y - (kSunY - kSunR)) * 16 / (2 * kSunR), 0, 15)); });

    // Long thin clouds, dark against the sun and lit from below.
    static const int kClouds[][4] = {{110, 202, 100, 6}, {200, 210, 60, 4}, {580, 194, 80, 5},
                                     {40, 226, 60, 3},   {260, 186, 50, 3}, {470, 276, 130, 2}};
    for (const auto& c : kClouds) {
        const Mask cloud = Ellipse(W, H, P(c[0], c[1]), c[2] * kSub, c[3] * kSub) |
                           Ellipse(W, H, P(c[0] - c[2] / 3, c[1] - c[3]), c[2] / 2 * kSub, c[3] * kSub);
        const Mask underside = cloud - Shifted(cloud, 0, -2);
        const bool nearSun = c[0] > kSunX - 200 && c[0] < kSunX + 200;
        img.Paint(cloud, uint8_t(nearSun ? kCloud + 1 : kCloud));
        img.Paint(underside, uint8_t(nearSun ? kCloudLit + 1 : kCloudLit));
    }

    // Three ranges, far to near.
    const std::vector<int> far = Ridge(7, 196, 270, 40, 150, 60);
    for (int x = 0; x < W; ++x)
        for (int y = Clamp(far[size_t(x)], 0, kHorizon); y < kHorizon; ++y) {
            const int d = y - far[size_t(x)];
            // Snow on the high peaks, lit pink on the sun's side.
            const int snowLine = 232 - far[size_t(x)] / 8;
            if (far[size_t(x)] < 236 && d < snowLine - far[size_t(x)] + 20)
                img.At(x, y) = uint8_t(kFar + 8 + (Lit(far, Clamp(x + (x < kSunX ? -d : d) * 2 / 3, 0, W)) ? 7 - Clamp(d / 3, 0, 3)
                                                                                                      : Clamp(2 - d / 4, 0, 2)));
            else img.At(x, y) = uint8_t(kFar + 7 - Clamp((y - 240) / 12, 0, 7));
        }
    Range(img, Ridge(21, 262, 318, 18, 120, 30), kMid, kMid + 8, 60);
    Range(img, Ridge(33, 300, 334, 10, 80, 12), kNear, kNear + 8, 30);

    // The lake mirrors what is above it, a little wavy, and darker.
    for (int y = kHorizon; y < H; ++y) {
        const int d = y - kHorizon;
        const int source = Clamp(kHorizon - 1 - d * 5 / 4, 0, kHorizon - 1);
        const int wave = ((y * 37) % 7 - 3) * (1 + d / 40);
        for (int x = 0; x < W; ++x) {
            const int c = img.At(Clamp(x + wave, 0, W - 1), source);
            int v;
            if (c >= kSky && c <= kSkyLast) v = kWater + (c - kSky) * 29 / (kSkyLast - kSky);
            else if (c >= kSun && c <= kSunLast) v = kWaterLast - 1 + (c - kSun) / 12;
            else if (c >= kStars && c < kStars + 8) v = kWater + 2;
            else v = kWaterDark + Clamp((c & 15) / 2, 0, 7);
            if (d % 9 == 0 && v > kWater && v <= kWaterLast) --v;  // the slow swell
            img.At(x, y) = uint8_t(Clamp(v, kWater, 255));
        }
    }
    // Sunlight on the water under the sun.
    for (int y = kHorizon + 2; y < H - 20; y += 3 + (y - kHorizon) / 30) {
        const int d = y - kHorizon;
        const int half = 8 + d / 3 + rng.Below(10);
        const int x0 = kSunX - half + rng.Below(9) - 4;
        for (int x = x0; x < x0 + 2 * half; ++x)
            if ((x / (3 + d / 20) + y) % 4 != 0) img.At(Clamp(x, 0, W - 1), y) = uint8_t(kGlitter);
    }

    // The near shore with its pines, black against the water.
    Path shore;
    shore.MoveTo(P(0, 404)).CurveTo(P(60, 398), P(130, 420), P(190, 446)).CurveTo(P(230, 464), P(260, 474), P(290, 480))
        .LineTo(P(0, 480));
    Mask land = Fill(shore, W, H);
    Path right;
    right.MoveTo(P(640, 430)).CurveTo(P(600, 440), P(560, 462), P(530, 480)).LineTo(P(640, 480));
    land = land | Fill(right, W, H);
    static const int kPines[][3] = {{18, 404, 86}, {46, 400, 112}, {72, 402, 70}, {104, 410, 96},
                                    {138, 422, 60}, {612, 436, 80}, {588, 446, 54}};
    for (const auto& t : kPines) {
        const int x = t[0], base = t[1], h = t[2];
        Path pine;
        for (int tier = 0; tier < 4; ++tier) {
            const int top = base - h + tier * h / 5, bottom = base - h + (tier + 2) * h / 5;
            const int half = 4 + (tier + 1) * h / 14;
            pine.MoveTo(P(x, top)).LineTo(P(x + half, bottom)).LineTo(P(x - half, bottom));
        }
        pine.MoveTo(P(x - 2, base - h / 5)).LineTo(P(x + 2, base - h / 5)).LineTo(P(x + 2, base + 4)).LineTo(P(x - 2, base + 4));
        land = land | Fill(pine, W, H);
    }
    img.Paint(land, uint8_t(kShore));

    // The kestrel, dark against the sun.
    const KestrelMasks k = KestrelAt(W, H, kSunX - 60, kSunY - 82, 120);
    img.Paint(k.all, uint8_t(kBird));

    // The name in chrome with a violet glow.
    const Typeface bold(s.fontDir + "/DejaVuSans-Bold.ttf");
    LetteringStyle big;
    big.pixelHeight = 126;
    big.stretchX = 47000;
    big.shear = 13000;
    big.tracking = -2;
    const Mask name = PlaceCentred(bold.Render("KESTREL'98", big), W, H, W / 2, 124);
    int x0, y0, x1, y1;
    name.Bounds(x0, y0, x1, y1);
    const Mask rim = Dilated(name, 2);
    const Mask glow = Dilated(rim, 3) - rim;
    img.Paint(glow, [&](int, int y) { return uint8_t(kGlow + Clamp(6 - (y - y0 + 6) * 7 / (y1 - y0 + 12), 0, 6)); });
    img.Paint(rim - name, uint8_t(kOutline));
    const int horizon = y0 + (y1 - y0) * 9 / 16;
    img.Paint(name, [&](int, int y) {
        if (y < horizon) return uint8_t(kChrome + Clamp((y - y0) * 16 / (horizon - y0), 0, 15));
        return uint8_t(kChrome + 16 + Clamp((y - horizon) * 16 / (y1 - horizon), 0, 15));
    });
    LetteringStyle small;
    small.pixelHeight = 18;
    small.tracking = 3;
    const Mask sub = PlaceCentred(bold.Render("THE DEMO PARTY  -  24-26 JULY 1998", small), W, H, W / 2, 160);
    img.Paint(Dilated(sub, 1) - sub, uint8_t(kOutline));
    img.Paint(sub, uint8_t(kSubtitle));

    Picture p;
    p.width = W;
    p.height = H;
    p.pixels = img.px;
    p.palette = TitlePalette();
    return p;
}

}  // namespace art
