/*
 * Integer-only drawing for the generator: Path holds contours in subpixel units, with pixel
 * centres at kSub/2 within each pixel, and curves are flattened to line points as they are added.
 * Fill turns the closed contours into a Mask by the nonzero winding rule, sampled at pixel
 * centres. Masks combine with set operators and can be shifted, dilated, eroded or placed on a
 * larger frame, and Image::Paint writes colours where a mask is set. With no floating point, each
 * result depends only on its inputs.
 */
#include "art/canvas.h"

#include <algorithm>
#include <stdexcept>

namespace art {

namespace {

// Enough segments that a curve spanning the whole screen shows no corners.
constexpr int64_t kCurveSteps = 32;

// Rounds num/den to nearest with halves going up, for positive den: 5/2 gives FloorDiv(12, 4) = 3,
// and -5/2 gives FloorDiv(-8, 4) = -2.
int32_t RoundDiv(int64_t num, int64_t den) { return int32_t(FloorDiv(2 * num + den, 2 * den)); }

}  // namespace

Path& Path::MoveTo(Pt p) {
    // Each MoveTo opens a new contour; Fill closes every contour back to its first point.
    contours_.push_back({p});
    return *this;
}

Path& Path::LineTo(Pt p) {
    if (contours_.empty()) throw std::logic_error("path: LineTo without MoveTo");
    contours_.back().push_back(p);
    return *this;
}

// Starts from the current contour's last point, which always exists after MoveTo, and appends
// kCurveSteps points from cubic Bernstein weights scaled by n cubed. At i = n the weight w3 equals
// den, so the last point is exactly p.
Path& Path::CurveTo(Pt c1, Pt c2, Pt p) {
    if (contours_.empty()) throw std::logic_error("path: CurveTo without MoveTo");
    const Pt p0 = contours_.back().back();
    constexpr int64_t n = kCurveSteps;
    for (int64_t i = 1; i <= n; ++i) {
        const int64_t a = n - i;
        const int64_t w0 = a * a * a, w1 = 3 * a * a * i, w2 = 3 * a * i * i, w3 = i * i * i;
        const int64_t den = n * n * n;
        contours_.back().push_back({RoundDiv(w0 * p0.x + w1 * c1.x + w2 * c2.x + w3 * p.x, den),
                                    RoundDiv(w0 * p0.y + w1 * c1.y + w2 * c2.y + w3 * p.y, den)});
    }
    return *this;
}

// Scales by numX/den and numY/den with rounding, then adds dx and dy unscaled.
Path Path::Transformed(int32_t numX, int32_t numY, int32_t den, int32_t dx, int32_t dy) const {
    Path out;
    for (const auto& c : contours_) {
        std::vector<Pt> t;
        t.reserve(c.size());
        for (Pt p : c) t.push_back({RoundDiv(int64_t(p.x) * numX, den) + dx, RoundDiv(int64_t(p.y) * numY, den) + dy});
        out.contours_.push_back(std::move(t));
    }
    return out;
}

// Mirroring reverses a contour's direction; reading the points backwards restores it, so a
// mirrored copy adds winding of the same sign as the original.
Path Path::Mirrored(int32_t axis) const {
    Path out;
    for (const auto& c : contours_) {
        std::vector<Pt> t;
        for (auto it = c.rbegin(); it != c.rend(); ++it) t.push_back({2 * axis - it->x, it->y});
        out.contours_.push_back(std::move(t));
    }
    return out;
}

// Contours are appended whole and never joined to existing ones.
void Path::Append(const Path& other) {
    contours_.insert(contours_.end(), other.contours_.begin(), other.contours_.end());
}

bool Mask::Empty() const { return std::none_of(bits.begin(), bits.end(), [](uint8_t b) { return b != 0; }); }

void Mask::Bounds(int& x0, int& y0, int& x1, int& y1) const {
    // An empty mask leaves x0 = w and x1 = 0, so x0 >= x1 tells the caller nothing is set; the
    // bounds are half-open.
    x0 = w, y0 = h, x1 = 0, y1 = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (bits[size_t(y) * w + x]) {
                x0 = std::min(x0, x), x1 = std::max(x1, x + 1);
                y0 = std::min(y0, y), y1 = std::max(y1, y + 1);
            }
}

// Each consecutive pair of points forms an edge, including the closing one; horizontal edges are
// dropped, and each edge is stored top to bottom with dir recording whether it originally ran down
// (+1) or up (-1).
Mask Fill(const Path& path, int w, int h) {
    struct Edge {
        Pt a, b;
        int dir;
    };
    std::vector<Edge> edges;
    for (const auto& c : path.Contours()) {
        for (size_t i = 0; i < c.size(); ++i) {
            Pt a = c[i], b = c[(i + 1) % c.size()];
            if (a.y == b.y) continue;
            if (a.y < b.y) edges.push_back({a, b, 1});
            else edges.push_back({b, a, -1});
        }
    }
    Mask m(w, h);
    std::vector<std::pair<int64_t, int>> cross;
    for (int y = 0; y < h; ++y) {
        const int64_t sy = int64_t(y) * kSub + kSub / 2;
        cross.clear();
        for (const Edge& e : edges) {
            // Half-open in y, so a vertex shared by two edges is crossed only once.
            if (sy < e.a.y || sy >= e.b.y) continue;
            const int64_t x = e.a.x + FloorDiv((sy - e.a.y) * (e.b.x - e.a.x), e.b.y - e.a.y);
            cross.push_back({x, e.dir});
        }
        std::sort(cross.begin(), cross.end());
        int winding = 0;
        // A span between neighbouring crossings is filled whenever the running winding is nonzero.
        for (size_t i = 0; i + 1 < cross.size(); ++i) {
            winding += cross[i].second;
            if (winding == 0) continue;
            // Pixels whose centre lies in [x0, x1).
            const int64_t from = FloorDiv(cross[i].first - kSub / 2 + kSub - 1, kSub);
            const int64_t to = FloorDiv(cross[i + 1].first - kSub / 2 + kSub - 1, kSub);
            for (int64_t x = std::max<int64_t>(from, 0); x < std::min<int64_t>(to, w); ++x) m.bits[size_t(y) * w + x] = 1;
        }
    }
    return m;
}

// Centre and radii are in subpixel units; a pixel is set when its centre lies inside or on the
// ellipse.
Mask Ellipse(int w, int h, Pt centre, int32_t rx, int32_t ry) {
    Mask m(w, h);
    for (int y = 0; y < h; ++y) {
        const int64_t dy = int64_t(y) * kSub + kSub / 2 - centre.y;
        for (int x = 0; x < w; ++x) {
            const int64_t dx = int64_t(x) * kSub + kSub / 2 - centre.x;
            // (dx/rx)^2 + (dy/ry)^2 <= 1 without division.
            if (dx * dx * ry * ry + dy * dy * rx * rx <= int64_t(rx) * rx * ry * ry) m.bits[size_t(y) * w + x] = 1;
        }
    }
    return m;
}

Mask Rect(int w, int h, int x0, int y0, int x1, int y1) {
    Mask m(w, h);
    for (int y = std::max(y0, 0); y < std::min(y1, h); ++y)
        for (int x = std::max(x0, 0); x < std::min(x1, w); ++x) m.bits[size_t(y) * w + x] = 1;
    return m;
}

namespace {
template <typename Op>
Mask Combine(const Mask& a, const Mask& b, Op op) {
    if (a.w != b.w || a.h != b.h) throw std::logic_error("mask sizes differ");
    Mask m(a.w, a.h);
    for (size_t i = 0; i < m.bits.size(); ++i) m.bits[i] = op(a.bits[i] != 0, b.bits[i] != 0) ? 1 : 0;
    return m;
}

// The r/2 term rounds the disc out: r = 1 gives 5 offsets, a plus sign, and r = 2 gives 21, the
// 5x5 square without its corners.
std::vector<std::pair<int, int>> DiscOffsets(int r) {
    std::vector<std::pair<int, int>> o;
    for (int dy = -r; dy <= r; ++dy)
        for (int dx = -r; dx <= r; ++dx)
            if (dx * dx + dy * dy <= r * r + r / 2) o.push_back({dx, dy});
    return o;
}
}  // namespace

Mask operator|(const Mask& a, const Mask& b) { return Combine(a, b, [](bool x, bool y) { return x || y; }); }
Mask operator&(const Mask& a, const Mask& b) { return Combine(a, b, [](bool x, bool y) { return x && y; }); }
Mask operator-(const Mask& a, const Mask& b) { return Combine(a, b, [](bool x, bool y) { return x && !y; }); }

// Content moves by (+dx, +dy); anything moved outside the frame is lost.
Mask Shifted(const Mask& m, int dx, int dy) {
    Mask out(m.w, m.h);
    for (int y = 0; y < m.h; ++y)
        for (int x = 0; x < m.w; ++x)
            if (m.At(x - dx, y - dy)) out.bits[size_t(y) * m.w + x] = 1;
    return out;
}

Mask Dilated(const Mask& m, int radius) {
    const auto offsets = DiscOffsets(radius);
    Mask out(m.w, m.h);
    for (int y = 0; y < m.h; ++y)
        for (int x = 0; x < m.w; ++x)
            if (m.bits[size_t(y) * m.w + x])
                for (auto [dx, dy] : offsets) out.Set(x + dx, y + dy);
    return out;
}

// A pixel survives only when every disc offset around it is set in the source.
Mask Eroded(const Mask& m, int radius) {
    const auto offsets = DiscOffsets(radius);
    Mask out(m.w, m.h);
    for (int y = 0; y < m.h; ++y)
        for (int x = 0; x < m.w; ++x) {
            bool all = true;
            for (auto [dx, dy] : offsets)
                if (!m.At(x + dx, y + dy)) {
                    all = false;
                    break;
                }
            out.bits[size_t(y) * m.w + x] = all;
        }
    return out;
}

// Copies src with its top-left at (x, y) into a new w by h mask.
Mask Placed(const Mask& src, int w, int h, int x, int y) {
    Mask out(w, h);
    for (int sy = 0; sy < src.h; ++sy)
        for (int sx = 0; sx < src.w; ++sx)
            if (src.bits[size_t(sy) * src.w + sx]) out.Set(x + sx, y + sy);
    return out;
}

void Image::Paint(const Mask& m, uint8_t colour) {
    if (m.w != w || m.h != h) throw std::logic_error("mask and image sizes differ");
    for (size_t i = 0; i < px.size(); ++i)
        if (m.bits[i]) px[i] = colour;
}

// colour is called only for covered pixels, row by row.
void Image::Paint(const Mask& m, const std::function<uint8_t(int, int)>& colour) {
    if (m.w != w || m.h != h) throw std::logic_error("mask and image sizes differ");
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (m.bits[size_t(y) * w + x]) px[size_t(y) * w + x] = colour(x, y);
}

// Floor of the square root, found bit by bit; 0 for v <= 0. For v = 10, bit starts at 4: r becomes
// 4 with v = 6, then 3 with v = 1, so 3 is returned.
int32_t ISqrt(int64_t v) {
    if (v <= 0) return 0;
    int64_t r = 0, bit = int64_t(1) << 62;
    while (bit > v) bit >>= 2;
    while (bit) {
        if (v >= r + bit) {
            v -= r + bit;
            r = (r >> 1) + bit;
        } else {
            r >>= 1;
        }
        bit >>= 2;
    }
    return int32_t(r);
}

}  // namespace art
