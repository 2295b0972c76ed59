#include "capture/scaler.h"

#include <algorithm>
#include <cstring>

namespace capture {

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

void Scaler::Prepare(int pictureWidth, int pictureHeight) {
    if (pictureWidth == preparedW_ && pictureHeight == preparedH_) return;
    preparedW_ = pictureWidth;
    preparedH_ = pictureHeight;
    layout_ = Layout(pictureWidth, pictureHeight);
    LinearTaps(pictureWidth * layout_.scaleX, layout_.scaleX, layout_.dest.w, kOne, columns_);
    LinearTaps(pictureHeight * layout_.scaleY, layout_.scaleY, layout_.dest.h, kOne, rows_);
    rowA_.assign(size_t(layout_.dest.w) * 3, 0);
    rowB_.assign(size_t(layout_.dest.w) * 3, 0);
}

void Scaler::BlendRow(const host::Picture& picture, int row, uint32_t* out) const {
    const uint8_t* pixels = picture.pixels.data() + size_t(row) * size_t(picture.width);
    for (const Tap& tap : columns_) {
        const uint8_t* a = &rgb_[size_t(pixels[tap.first]) * 3];
        const uint8_t* b = &rgb_[size_t(pixels[tap.second]) * 3];
        const uint32_t wb = tap.weight, wa = kOne - wb;
        out[0] = a[0] * wa + b[0] * wb;
        out[1] = a[1] * wa + b[1] * wb;
        out[2] = a[2] * wa + b[2] * wb;
        out += 3;
    }
}

void Scaler::Scale(const host::Picture& picture, uint8_t* out, int stride) {
    if (picture.width <= 0 || picture.height <= 0 ||
        picture.pixels.size() < size_t(picture.width) * size_t(picture.height)) {
        for (int y = 0; y < height_; ++y) std::memset(out + size_t(y) * size_t(stride), 0, size_t(width_) * 4);
        return;
    }
    Prepare(picture.width, picture.height);
    for (int i = 0; i < 768; ++i) rgb_[size_t(i)] = host::Picture::To8Bit(picture.dac[size_t(i)]);
    rowAIndex_ = rowBIndex_ = -1;  // new pixels and colours: nothing cached is valid

    const host::ScreenRect& d = layout_.dest;
    for (int y = 0; y < height_; ++y) {
        uint8_t* line = out + size_t(y) * size_t(stride);
        if (y < d.y || y >= d.y + d.h) {
            std::memset(line, 0, size_t(width_) * 4);
            continue;
        }
        std::memset(line, 0, size_t(d.x) * 4);
        std::memset(line + size_t(d.x + d.w) * 4, 0, size_t(width_ - d.x - d.w) * 4);
        const Tap& tap = rows_[size_t(y - d.y)];
        // Consecutive output rows mostly share their picture rows: keep the
        // two blended last.
        auto rowFor = [&](int row) -> const uint32_t* {
            if (row == rowAIndex_) return rowA_.data();
            if (row == rowBIndex_) return rowB_.data();
            // Replace the one not needed by this output row.
            const bool useA = rowAIndex_ != tap.first && rowAIndex_ != tap.second;
            std::vector<uint32_t>& buffer = useA ? rowA_ : rowB_;
            (useA ? rowAIndex_ : rowBIndex_) = row;
            BlendRow(picture, row, buffer.data());
            return buffer.data();
        };
        const uint32_t* a = rowFor(tap.first);
        uint8_t* px = line + size_t(d.x) * 4;
        const int n = d.w;
        if (tap.weight == 0) {
            for (int x = 0; x < n; ++x) {
                px[4 * x + 0] = uint8_t((a[3 * x + 2] + kOne / 2) / kOne);
                px[4 * x + 1] = uint8_t((a[3 * x + 1] + kOne / 2) / kOne);
                px[4 * x + 2] = uint8_t((a[3 * x + 0] + kOne / 2) / kOne);
                px[4 * x + 3] = 0;
            }
        } else {
            const uint32_t* b = rowFor(tap.second);
            a = tap.first == rowAIndex_ ? rowA_.data() : rowB_.data();
            const uint32_t wb = tap.weight, wa = kOne - wb;
            constexpr uint32_t kHalf = kOne * kOne / 2;
            for (int x = 0; x < n; ++x) {
                px[4 * x + 0] = uint8_t((a[3 * x + 2] * wa + b[3 * x + 2] * wb + kHalf) / (kOne * kOne));
                px[4 * x + 1] = uint8_t((a[3 * x + 1] * wa + b[3 * x + 1] * wb + kHalf) / (kOne * kOne));
                px[4 * x + 2] = uint8_t((a[3 * x + 0] * wa + b[3 * x + 0] * wb + kHalf) / (kOne * kOne));
                px[4 * x + 3] = 0;
            }
        }
    }
}

}  // namespace capture
