#include "capture/scaler.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace capture {

// The row loops are plain integer arithmetic over whole rows: built once more
// for AVX2, which does twice the lanes, and picked when the processor has it.
#define KESTREL_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))

Scaler::Scaler(int width, int height) : width_(width), height_(height) {}

host::ScreenLayout Scaler::Layout(int pictureWidth, int pictureHeight) const {
    // Every mode at 4:3: 640x480 is that already, 320x200 and text mode were
    // shown so by the monitors of the day.
    return host::LayOutPicture(pictureWidth, pictureHeight, true, width_, height_, false);
}

namespace {

// Output sample i of `to` samples reads the enlarged picture (`from` samples,
// picture element k covering `multiple` of them) at (i + 0.5) * from / to - 0.5,
// as a GPU's linear filter does, clamped at the edges. Weights are exact
// fractions rounded to 1/one.
template <typename Tap>
void LinearTaps(int from, int multiple, int to, uint32_t one, std::vector<Tap>& taps) {
    taps.resize(size_t(to));
    const int64_t den = 2 * int64_t(to);
    for (int i = 0; i < to; ++i) {
        const int64_t num = (2 * int64_t(i) + 1) * from - to;
        int64_t x0 = 0;
        uint32_t weight = 0;
        if (num > 0) {
            x0 = num / den;
            weight = uint32_t((2 * (num % den) * one + den) / (2 * den));
            if (weight == one) {
                ++x0;
                weight = 0;
            }
        }
        int64_t x1 = x0 + 1;
        if (x0 >= from - 1) {
            x0 = x1 = from - 1;
            weight = 0;
        }
        Tap& tap = taps[size_t(i)];
        tap.first = int(x0 / multiple);
        tap.second = int(x1 / multiple);
        tap.weight = tap.first == tap.second ? 0 : weight;
        if (tap.weight == 0) tap.second = tap.first;
    }
}

}  // namespace

bool Scaler::SameTap(const Tap& a, const Tap& b) {
    return a.first == b.first && a.second == b.second && a.weight == b.weight;
}

void Scaler::Prepare(int pictureWidth, int pictureHeight) {
    if (pictureWidth == preparedW_ && pictureHeight == preparedH_) return;
    preparedW_ = pictureWidth;
    preparedH_ = pictureHeight;
    layout_ = Layout(pictureWidth, pictureHeight);
    std::vector<Tap> columns;
    LinearTaps(pictureWidth * layout_.scaleX, layout_.scaleX, layout_.dest.w, kOne, columns);
    colFirst_.resize(columns.size());
    colSecond_.resize(columns.size());
    colWeight_.resize(columns.size());
    for (size_t i = 0; i < columns.size(); ++i) {
        colFirst_[i] = columns[i].first;
        colSecond_[i] = columns[i].second;
        colWeight_[i] = columns[i].weight;
    }
    planar_.assign(size_t(pictureWidth) * 3, 0);
    LinearTaps(pictureHeight * layout_.scaleY, layout_.scaleY, layout_.dest.h, kOne, rows_);
}

KESTREL_VECTOR_CLONES void Scaler::BlendRow(const host::Picture& picture, int row, uint32_t* __restrict out) const {
    // The row's colours first, a plane each: the blend below then reads
    // plain arrays, which the vector unit gathers from.
    const uint8_t* pixels = picture.pixels.data() + size_t(row) * size_t(picture.width);
    const size_t pw = size_t(picture.width);
    uint32_t* __restrict c0 = planar_.data();
    uint32_t* __restrict c1 = c0 + pw;
    uint32_t* __restrict c2 = c1 + pw;
    for (size_t k = 0; k < pw; ++k) {
        const uint16_t* entry = &table_[size_t(pixels[k]) * 3];
        c0[k] = entry[0];
        c1[k] = entry[1];
        c2[k] = entry[2];
    }
    const size_t w = colFirst_.size();
    const int32_t* __restrict first = colFirst_.data();
    const int32_t* __restrict second = colSecond_.data();
    const uint32_t* __restrict weight = colWeight_.data();
    // In YUV the chroma goes to a scratch row of the frame's whole width
    // first, whose bars Begin made black, then into the row as sums of its
    // output pixels' pairs (see ScaleYuv).
    const size_t frameW = size_t(width_);
    uint32_t* __restrict out1 = yuvRows_ ? scratch_.data() + layout_.dest.x : out + w;
    uint32_t* __restrict out2 = yuvRows_ ? out1 + frameW : out1 + w;
    for (size_t i = 0; i < w; ++i) {
        const uint32_t wb = weight[i], wa = kOne - wb;
        const int32_t a = first[i], b = second[i];
        out[i] = c0[a] * wa + c0[b] * wb;
        out1[i] = c1[a] * wa + c1[b] * wb;
        out2[i] = c2[a] * wa + c2[b] * wb;
    }
    if (!yuvRows_) return;
    // Each sum of two values brought from 1/2^14 to 1/2^11 steps, so that
    // the vertical blend (another 1/kOne) stays inside 32 bits.
    const size_t half = frameW / 2;
    const uint32_t* __restrict u = scratch_.data();
    const uint32_t* __restrict v = u + frameW;
    uint32_t* __restrict pairU = out + w;
    uint32_t* __restrict pairV = pairU + half;
    for (size_t j = 0; j < half; ++j) pairU[j] = (u[2 * j] + u[2 * j + 1] + 4) >> 3;
    for (size_t j = 0; j < half; ++j) pairV[j] = (v[2 * j] + v[2 * j + 1] + 4) >> 3;
}

void Scaler::Begin(const host::Picture& picture, bool yuv) {
    Prepare(picture.width, picture.height);
    for (int i = 0; i < 256; ++i) {
        const double r = host::Picture::To8Bit(picture.dac[size_t(3 * i)]);
        const double g = host::Picture::To8Bit(picture.dac[size_t(3 * i + 1)]);
        const double b = host::Picture::To8Bit(picture.dac[size_t(3 * i + 2)]);
        uint16_t* entry = &table_[size_t(3 * i)];
        if (!yuv) {
            entry[0] = uint16_t(r);
            entry[1] = uint16_t(g);
            entry[2] = uint16_t(b);
            continue;
        }
        // BT.709 in limited range, kept in 1/16 steps until the end.
        const double luma = 0.2126 * r + 0.7152 * g + 0.0722 * b;
        entry[0] = uint16_t(std::lround((16 + 219 * luma / 255) * 16));
        entry[1] = uint16_t(std::lround((128 + 224 * (b - luma) / (255 * 1.8556)) * 16));
        entry[2] = uint16_t(std::lround((128 + 224 * (r - luma) / (255 * 1.5748)) * 16));
    }
    rowAIndex_ = rowBIndex_ = -1;  // new pixels and colours: nothing cached is valid
    yuvRows_ = yuv;
    // A blended row: three planes of the picture's width, or in YUV the
    // luma and two planes of chroma pairs across the whole frame.
    const size_t rowSize = yuv ? size_t(layout_.dest.w) + size_t(width_ / 2) * 2 : size_t(layout_.dest.w) * 3;
    rowA_.resize(rowSize);
    rowB_.resize(rowSize);
    mixed_.resize(rowSize);
    if (yuv) scratch_.assign(size_t(width_) * 2, 128u << 14);  // black chroma where the bars are
}

KESTREL_VECTOR_CLONES const uint32_t* Scaler::MixedRow(const host::Picture& picture, int y) {
    const Tap& tap = rows_[size_t(y - layout_.dest.y)];
    // Consecutive output rows mostly share their picture rows: keep the two
    // blended last.
    auto rowFor = [&](int row) -> const uint32_t* {
        if (row == rowAIndex_) return rowA_.data();
        if (row == rowBIndex_) return rowB_.data();
        const bool useA = rowAIndex_ != tap.first && rowAIndex_ != tap.second;
        std::vector<uint32_t>& buffer = useA ? rowA_ : rowB_;
        (useA ? rowAIndex_ : rowBIndex_) = row;
        BlendRow(picture, row, buffer.data());
        return buffer.data();
    };
    const uint32_t* a = rowFor(tap.first);
    const size_t n = mixed_.size();
    uint32_t* out = mixed_.data();
    if (tap.weight == 0) {
        for (size_t i = 0; i < n; ++i) out[i] = a[i] * kOne;
    } else {
        const uint32_t* b = rowFor(tap.second);
        a = tap.first == rowAIndex_ ? rowA_.data() : rowB_.data();
        const uint32_t wb = tap.weight, wa = kOne - wb;
        for (size_t i = 0; i < n; ++i) out[i] = a[i] * wa + b[i] * wb;
    }
    return out;
}

KESTREL_VECTOR_CLONES void Scaler::ScaleRgb(const host::Picture& picture, uint8_t* out, int stride) {
    const bool empty = picture.width <= 0 || picture.height <= 0 ||
                       picture.pixels.size() < size_t(picture.width) * size_t(picture.height);
    if (!empty) Begin(picture, false);
    const host::ScreenRect d = empty ? host::ScreenRect{} : layout_.dest;
    constexpr uint32_t kShift = 20, kHalf = 1u << (kShift - 1);
    static_assert(kOne * kOne == 1u << kShift);
    for (int y = 0; y < height_; ++y) {
        uint8_t* line = out + size_t(y) * size_t(stride);
        if (y < d.y || y >= d.y + d.h) {
            std::memset(line, 0, size_t(width_) * 4);
            continue;
        }
        std::memset(line, 0, size_t(d.x) * 4);
        std::memset(line + size_t(d.x + d.w) * 4, 0, size_t(width_ - d.x - d.w) * 4);
        if (y > d.y && SameTap(rows_[size_t(y - d.y)], rows_[size_t(y - 1 - d.y)])) {
            std::memcpy(line + size_t(d.x) * 4, line - stride + size_t(d.x) * 4, size_t(d.w) * 4);
            continue;
        }
        const uint32_t* r = MixedRow(picture, y);
        const uint32_t* g = r + d.w;
        const uint32_t* b = g + d.w;
        uint8_t* px = line + size_t(d.x) * 4;
        for (int x = 0; x < d.w; ++x) {
            px[4 * x + 0] = uint8_t((b[x] + kHalf) >> kShift);
            px[4 * x + 1] = uint8_t((g[x] + kHalf) >> kShift);
            px[4 * x + 2] = uint8_t((r[x] + kHalf) >> kShift);
            px[4 * x + 3] = 0;
        }
    }
}

KESTREL_VECTOR_CLONES void Scaler::ScaleYuv(const host::Picture& picture, uint8_t* const planes[3], const int strides[3]) {
    const bool empty = picture.width <= 0 || picture.height <= 0 ||
                       picture.pixels.size() < size_t(picture.width) * size_t(picture.height);
    if (!empty) Begin(picture, true);
    const host::ScreenRect d = empty ? host::ScreenRect{} : layout_.dest;
    // Luma in 1/16 steps times kOne*kOne: 24 bits below the unit. Chroma
    // comes as sums of horizontal pairs in 1/2^21 steps; a vertical pair of
    // those, four pixels, is their mean at 23 bits below the unit.
    constexpr uint32_t kShift = 24, kHalf = 1u << (kShift - 1);
    constexpr uint32_t kBlackPair = 256u << 21;
    const size_t half = size_t(width_ / 2);
    chroma_.resize(half * 4);
    uint32_t* __restrict rowU = chroma_.data();  // this row's pairs
    uint32_t* __restrict rowV = rowU + half;
    uint32_t* __restrict sumU = rowV + half;     // the upper row's, for the lower
    uint32_t* __restrict sumV = sumU + half;
    for (int y = 0; y < height_; ++y) {
        uint8_t* luma = planes[0] + size_t(y) * size_t(strides[0]);
        const bool inside = y >= d.y && y < d.y + d.h;
        const int x0 = inside ? d.x : width_, x1 = inside ? d.x + d.w : width_;
        std::memset(luma, 16, size_t(x0));
        std::memset(luma + x1, 16, size_t(width_ - x1));
        if (!inside) {
            std::fill(rowU, rowU + 2 * half, kBlackPair);
        } else if (y > d.y && SameTap(rows_[size_t(y - d.y)], rows_[size_t(y - 1 - d.y)])) {
            // The same picture rows at the same weight as the row above: the
            // same values (most rows, where the nearest-neighbour step
            // repeats); the chroma pairs are still those of the row above.
            std::memcpy(luma + x0, luma - strides[0] + x0, size_t(d.w));
        } else {
            const uint32_t* __restrict my = MixedRow(picture, y);
            uint8_t* __restrict l = luma + x0;
            for (int x = 0; x < d.w; ++x) l[x] = uint8_t((my[x] + kHalf) >> kShift);
            std::memcpy(rowU, my + d.w, half * 2 * sizeof(uint32_t));
        }
        if ((y & 1) == 0) {
            std::memcpy(sumU, rowU, half * 2 * sizeof(uint32_t));
            continue;
        }
        uint8_t* __restrict cb = planes[1] + size_t(y / 2) * size_t(strides[1]);
        uint8_t* __restrict cr = planes[2] + size_t(y / 2) * size_t(strides[2]);
        for (size_t j = 0; j < half; ++j) cb[j] = uint8_t((sumU[j] + rowU[j] + (1u << 22)) >> 23);
        for (size_t j = 0; j < half; ++j) cr[j] = uint8_t((sumV[j] + rowV[j] + (1u << 22)) >> 23);
    }
}

// The public entry points are plain functions: clang 14 cannot call a
// function built in several versions from another file (the call is left
// unresolved at link time), so the versions stay behind calls made here.
void Scaler::Scale(const host::Picture& picture, uint8_t* out, int stride) { ScaleRgb(picture, out, stride); }

void Scaler::ScaleYuv420(const host::Picture& picture, uint8_t* const planes[3], const int strides[3]) {
    ScaleYuv(picture, planes, strides);
}

}  // namespace capture
