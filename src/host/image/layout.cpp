#include "host/image/layout.h"

#include <algorithm>
#include <cstdint>

namespace host {

ScreenLayout LayOutPicture(int picW, int picH, bool crt4x3, int outW, int outH, bool integerScale) {
    ScreenLayout layout;
    if (picW <= 0 || picH <= 0 || outW <= 0 || outH <= 0) return layout;
    // The shape the picture should have on screen.
    const int64_t aw = crt4x3 ? 4 : picW;
    const int64_t ah = crt4x3 ? 3 : picH;

    if (integerScale) {
        // Whole multiples per axis can only come near 4:3 for 320x200 (1.2 times
        // as tall as wide per pixel): take the tallest that fits with the width
        // multiple closest to that shape.
        for (int y = outH / picH; y >= 1; --y) {
            const int64_t num = int64_t(y) * aw * picH;
            const int64_t den = ah * picW;
            const int x = std::max<int>(1, int((2 * num + den) / (2 * den)));
            if (int64_t(x) * picW <= outW) {
                layout.scaleX = x;
                layout.scaleY = y;
                break;
            }
        }
        const int w = picW * layout.scaleX;
        const int h = picH * layout.scaleY;
        layout.dest = {(outW - w) / 2, (outH - h) / 2, w, h};
        return layout;
    }

    int w, h;
    if (int64_t(outW) * ah >= int64_t(outH) * aw) {
        h = outH;
        w = int((2 * int64_t(outH) * aw + ah) / (2 * ah));
    } else {
        w = outW;
        h = int((2 * int64_t(outW) * ah + aw) / (2 * aw));
    }
    layout.dest = {(outW - w) / 2, (outH - h) / 2, w, h};
    layout.scaleX = std::max(1, w / picW);
    layout.scaleY = std::max(1, h / picH);
    return layout;
}

}  // namespace host
