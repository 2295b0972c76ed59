// A picture of the show on a video frame: 4:3 in every mode, letterboxed,
// and scaled sharply the way the window does it (nearest-neighbour to the
// largest whole multiple, then linear to the final size).
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "host/image/layout.h"
#include "host/picture.h"

namespace capture {

class Scaler {
public:
    Scaler(int width, int height);

    int Width() const { return width_; }
    int Height() const { return height_; }

    // Writes the picture as `width` x `height` pixels of 4 bytes (blue, green,
    // red, 0), rows `stride` bytes apart; what the picture does not cover is
    // black.
    void Scale(const host::Picture& picture, uint8_t* out, int stride);

    // The same picture as 8-bit YUV 4:2:0 (BT.709, limited range), for the
    // encoders that take it: converted per palette entry, which the linear
    // step then blends exactly as it blends colours, and each chroma sample
    // the mean of its 2x2 pixels. Width and height must be even.
    void ScaleYuv420(const host::Picture& picture, uint8_t* const planes[3], const int strides[3]);

    // Where a picture of this size lands (the window's placement, at 4:3).
    host::ScreenLayout Layout(int pictureWidth, int pictureHeight) const;

    // Linear weights are in 1/kOne steps.
    static constexpr uint32_t kOne = 1024;

private:
    // One output column or row: the two picture columns (rows) it blends and
    // the weight of the second.
    struct Tap {
        int first = 0, second = 0;
        uint32_t weight = 0;
    };
    static bool SameTap(const Tap& a, const Tap& b);
    void Prepare(int pictureWidth, int pictureHeight);
    // A picture row blended horizontally: 3 planes of one value per output column, in
    // 1/kOne steps.
    void BlendRow(const host::Picture& picture, int row, uint32_t* out) const;
    // Output row `y` of the picture's rectangle, both steps done, 3 planes of values per
    // column in 1/(kOne*kOne) steps of the table's values.
    const uint32_t* MixedRow(const host::Picture& picture, int y);
    void Begin(const host::Picture& picture, bool yuv);
    void ScaleRgb(const host::Picture& picture, uint8_t* out, int stride);
    void ScaleYuv(const host::Picture& picture, uint8_t* const planes[3], const int strides[3]);

    int width_, height_;
    int preparedW_ = -1, preparedH_ = -1;
    host::ScreenLayout layout_;
    std::vector<Tap> rows_;
    // The columns' taps, an array each, for the vector unit.
    std::vector<int32_t> colFirst_, colSecond_;
    std::vector<uint32_t> colWeight_;
    mutable std::vector<uint32_t> planar_;  // one picture row's colours, a plane each
    // Colour of each index: 8-bit RGB, or YUV in 1/16 steps.
    std::array<uint16_t, 768> table_{};
    std::vector<uint32_t> rowA_, rowB_, mixed_, chroma_;
    mutable std::vector<uint32_t> scratch_;  // a row's chroma before it is paired
    bool yuvRows_ = false;
    int rowAIndex_ = -1, rowBIndex_ = -1;
};

}  // namespace capture
