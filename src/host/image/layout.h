// Where a picture lands on a screen of another size: letterboxed, at 4:3
// where the picture's mode had non-square pixels, and sharply scaled. The
// window and the video capture place pictures the same way.
#pragma once

namespace host {

struct ScreenRect {
    int x = 0, y = 0, w = 0, h = 0;
};

// Where a picture lands in a window of outW x outH: `dest` is the rectangle
// the picture fills, `scaleX` x `scaleY` the whole multiple it is first
// enlarged to with nearest-neighbour (the final step to `dest` is linear, and
// with integer scaling `dest` is exactly that multiple).
struct ScreenLayout {
    int scaleX = 1, scaleY = 1;
    ScreenRect dest;
};

// `crt4x3`: show the picture at 4:3 whatever its size in pixels.
ScreenLayout LayOutPicture(int picW, int picH, bool crt4x3, int outW, int outH, bool integerScale);

}  // namespace host
