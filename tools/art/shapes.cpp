#include "art/shapes.h"

#include <algorithm>
#include <vector>

namespace art {

namespace {

constexpr Pt D(int32_t x, int32_t y) { return {x, y}; }

// A closed outline from its right half, drawn from the top of the axis x = 500
// down to its bottom; the left half is the mirror image.
Path Symmetric(const Path& rightHalf) {
    const std::vector<Pt>& half = rightHalf.Contours().front();
    Path out;
    out.MoveTo(half.front());
    for (size_t i = 1; i < half.size(); ++i) out.LineTo(half[i]);
    for (size_t i = half.size(); i-- > 0;) out.LineTo({1000 - half[i].x, half[i].y});
    return out;
}

Path RightWing() {
    Path p;
    p.MoveTo(D(530, 306))
        .CurveTo(D(590, 262), D(640, 232), D(712, 222))    // leading edge of the arm, up to the wrist
        .CurveTo(D(800, 212), D(900, 240), D(996, 296))    // the hand, out and down to the pointed tip
        .CurveTo(D(930, 306), D(872, 322), D(820, 344))    // outer primaries
        .CurveTo(D(772, 366), D(720, 384), D(664, 394))    // secondaries
        .CurveTo(D(618, 402), D(570, 416), D(530, 432));
    return p;
}

}  // namespace

KestrelParts Kestrel() {
    KestrelParts k;
    Path head;
    head.MoveTo(D(500, 172)).CurveTo(D(528, 172), D(548, 190), D(548, 218)).CurveTo(D(548, 242), D(532, 258), D(512, 264))
        .LineTo(D(500, 282));  // the hooked beak
    k.head = Symmetric(head);
    Path body;
    body.MoveTo(D(500, 220)).CurveTo(D(544, 226), D(562, 290), D(562, 344)).CurveTo(D(562, 410), D(544, 470), D(526, 520))
        .LineTo(D(500, 520));
    k.body = Symmetric(body);
    k.wings = RightWing();
    k.wings.Append(RightWing().Mirrored(500));
    Path tail;
    tail.MoveTo(D(500, 470)).LineTo(D(526, 470)).CurveTo(D(540, 580), D(562, 700), D(580, 800))
        .CurveTo(D(564, 834), D(532, 848), D(500, 850));
    k.tail = Symmetric(tail);
    return k;
}

KestrelMasks KestrelAt(int w, int h, int x, int y, int size) {
    const KestrelParts k = Kestrel();
    const auto place = [&](const Path& p) { return Fill(p.Transformed(size * kSub, size * kSub, 1000, x * kSub, y * kSub), w, h); };
    KestrelMasks m;
    m.head = place(k.head);
    m.body = place(k.body);
    m.wings = place(k.wings);
    m.tail = place(k.tail);
    m.all = m.head | m.body | m.wings | m.tail;
    // Primaries: the wing beyond a line through the hand on either side.
    Path tips;
    tips.MoveTo(D(800, 100)).LineTo(D(1000, 100)).LineTo(D(1000, 420)).LineTo(D(840, 420));
    Path bothTips = tips;
    bothTips.Append(tips.Mirrored(500));
    m.wingTips = place(bothTips) & m.wings;
    Path band;
    band.MoveTo(D(0, 742)).LineTo(D(1000, 742)).LineTo(D(1000, 790)).LineTo(D(0, 790));
    m.tailBand = place(band) & m.tail;
    const auto dot = [&](int dx, int dy, int r) {
        return Ellipse(w, h, {x * kSub + dx * size * kSub / 1000, y * kSub + dy * size * kSub / 1000},
                       std::max(r * size * kSub / 1000, kSub / 2), std::max(r * size * kSub / 1000, kSub / 2));
    };
    m.eyes = dot(476, 204, 9) | dot(524, 204, 9);
    // The falcon's moustache: a drop under each eye.
    Path drop;
    drop.MoveTo(D(466, 224)).LineTo(D(476, 224)).CurveTo(D(476, 240), D(474, 252), D(466, 262))
        .CurveTo(D(462, 250), D(462, 236), D(466, 224));
    Path drops = drop;
    drops.Append(drop.Mirrored(500));
    m.malar = place(drops) & m.head;
    m.spots = Mask(w, h);
    static const int kSpots[][2] = {{598, 336}, {648, 316}, {702, 300}, {756, 298}, {626, 372}, {684, 356}, {742, 340}};
    for (const auto& s : kSpots) m.spots = m.spots | dot(s[0], s[1], 13) | dot(1000 - s[0], s[1], 13);
    m.spots = m.spots & m.wings;
    return m;
}

}  // namespace art
