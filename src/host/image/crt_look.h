// The CRT look: each of the monitor's scan lines lit by a beam that widens
// with its brightness, worked in gamma 2, and fading back to plain pixels
// where the screen is too small to show the lines apart. The window draws it
// in a shader, the video capture here on the processor; both take their
// numbers from this header, so they show the same picture.
#pragma once

#include <cstdint>
#include <vector>

namespace host {

// The beam's width (its standard deviation, in lines) for a black and for
// the brightest line, and the gain that keeps the mean brightness up.
constexpr float kCrtBeamNarrow = 0.24f;
constexpr float kCrtBeamWide = 0.42f;
constexpr float kCrtBeamGain = 1.6f;

// Scan lines the monitor draws for a mode `pictureHeight` rows tall:
// 320x200 and its like are double-scanned.
inline int CrtLines(int pictureHeight) { return pictureHeight < 300 ? pictureHeight * 2 : pictureHeight; }

// How much of the look a picture `destHeight` pixels tall gets: lines closer
// than a pixel and a half would only beat against the screen's own rows, so
// the look fades in from there to three pixels a line.
float CrtBeamShare(int destHeight, int lines);

class CrtLook {
public:
    // Draws the picture (`pixels`: pictureW x pictureH indices into
    // `colour`, 0xAARRGGBB) scaled to destW x destH blue-green-red-0 pixels
    // at `out`, rows `stride` bytes apart.
    void Draw(const uint8_t* pixels, int pictureW, int pictureH, const uint32_t colour[256], int destW, int destH,
              uint8_t* out, int stride);

private:
    struct Column {
        int first = 0, second = 0;  // the picture columns the beam sweeps between
        uint16_t weight = 0;        // of the second, in 1/256 steps, eased
        int nearest = 0;
    };
    struct Row {
        int row = 0;      // the picture row its scan line shows
        int nearest = 0;  // the picture row plain pixels show
        int beam = 0;     // its table of beam factors
    };
    void Prepare(int pictureW, int pictureH, int destW, int destH);
    void BlendRow(const uint8_t* row, const uint32_t colour[256]);

    int pictureW_ = -1, pictureH_ = -1, destW_ = -1, destH_ = -1;
    std::vector<Column> columns_;
    std::vector<Row> rows_;
    // sqrt(gain · beam) for each brightness 0..255, in 1/2^14 steps: one
    // table for each distinct distance from a line's centre.
    std::vector<uint32_t> beams_;
    // One picture row swept across and one shown plain, as blue, green, red
    // and 0 for each pixel: the swept one in 1/256 steps of 8 bits.
    std::vector<uint16_t> swept_, plain_;
    std::vector<uint32_t> factor_;  // the beam factor of each channel of an output row
    std::vector<uint8_t> brightest_;
    int sweptRow_ = -1, plainRow_ = -1;
};

}  // namespace host
