// Drawing for the picture generator. Everything is integer arithmetic so that
// the pictures come out as the same bytes on every machine and compiler.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace art {

// Shapes are placed in 1/16 pixel so that curves and slopes stay smooth
// without floating point.
constexpr int32_t kSub = 16;

struct Pt {
    int32_t x;
    int32_t y;
};

// Pixel coordinates to sub-pixel ones.
constexpr Pt P(int32_t x, int32_t y) { return {x * kSub, y * kSub}; }

// Closed outlines made of straight lines and cubic curves (flattened at once).
class Path {
public:
    Path& MoveTo(Pt p);
    Path& LineTo(Pt p);
    Path& CurveTo(Pt c1, Pt c2, Pt p);
    // Scales by num/den around the origin, then moves by (dx, dy) sub-pixels.
    Path Transformed(int32_t numX, int32_t numY, int32_t den, int32_t dx, int32_t dy) const;
    // Mirrors about the vertical line x = axis (sub-pixels).
    Path Mirrored(int32_t axis) const;
    void Append(const Path& other);
    const std::vector<std::vector<Pt>>& Contours() const { return contours_; }

private:
    std::vector<std::vector<Pt>> contours_;
};

// One bit per pixel (stored as bytes), the result of filling shapes.
struct Mask {
    int w = 0;
    int h = 0;
    std::vector<uint8_t> bits;

    Mask() = default;
    Mask(int width, int height) : w(width), h(height), bits(size_t(width) * height, 0) {}
    bool At(int x, int y) const { return x >= 0 && y >= 0 && x < w && y < h && bits[size_t(y) * w + x]; }
    void Set(int x, int y, bool on = true) {
        if (x >= 0 && y >= 0 && x < w && y < h) bits[size_t(y) * w + x] = on;
    }
    bool Empty() const;
    // Bounding box of the set pixels: x0, y0 inclusive, x1, y1 exclusive.
    void Bounds(int& x0, int& y0, int& x1, int& y1) const;
};

// Non-zero winding fill, pixel centres sampled.
Mask Fill(const Path& path, int w, int h);
Mask Ellipse(int w, int h, Pt centre, int32_t rx, int32_t ry);
Mask Rect(int w, int h, int x0, int y0, int x1, int y1);

Mask operator|(const Mask& a, const Mask& b);
Mask operator&(const Mask& a, const Mask& b);
Mask operator-(const Mask& a, const Mask& b);
Mask Shifted(const Mask& m, int dx, int dy);
// Grows by a disc of the given radius (the outline of lettering).
Mask Dilated(const Mask& m, int radius);
Mask Eroded(const Mask& m, int radius);
// Places `src` into a mask of w x h with its origin at (x, y).
Mask Placed(const Mask& src, int w, int h, int x, int y);

struct Image {
    int w = 0;
    int h = 0;
    std::vector<uint8_t> px;

    Image() = default;
    Image(int width, int height, uint8_t fill = 0) : w(width), h(height), px(size_t(width) * height, fill) {}
    uint8_t& At(int x, int y) { return px[size_t(y) * w + x]; }
    uint8_t At(int x, int y) const { return px[size_t(y) * w + x]; }
    void Paint(const Mask& m, uint8_t colour);
    // Colour by position, e.g. a gradient that changes per row.
    void Paint(const Mask& m, const std::function<uint8_t(int x, int y)>& colour);
};

// Integer helpers.
constexpr int32_t Clamp(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : (v > hi ? hi : v); }
// Floor division for any signs.
constexpr int64_t FloorDiv(int64_t a, int64_t b) {
    int64_t q = a / b;
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}
// Linear interpolation of a to b at t/den, rounded to nearest.
constexpr int32_t Lerp(int32_t a, int32_t b, int32_t t, int32_t den) {
    return int32_t(a + FloorDiv(int64_t(b - a) * t * 2 + den, int64_t(den) * 2));
}
int32_t ISqrt(int64_t v);  // floor of the square root

// A small deterministic generator (xorshift) for scattered details such as stars.
class Rng {
public:
    explicit Rng(uint32_t seed) : s_(seed ? seed : 1) {}
    uint32_t Next() {
        s_ ^= s_ << 13;
        s_ ^= s_ >> 17;
        s_ ^= s_ << 5;
        return s_;
    }
    int32_t Below(int32_t n) { return int32_t(Next() % uint32_t(n)); }

private:
    uint32_t s_;
};

}  // namespace art
