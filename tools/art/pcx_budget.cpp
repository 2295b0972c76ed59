#include "art/pcx_budget.h"

#include <stdexcept>

namespace art {

const std::array<EntryLayout, kEntryCount> kEntries = {{
    {"LogoPicture1", 0, 12489, 320, 200},
    {"LogoPicture2", 12489, 20115, 320, 200},
    {"LogoPicture3", 20115, 36755, 320, 200},
    {"LogoPicture4", 36755, 44714, 320, 200},
    {"LogoPicture5", 44714, 54750, 320, 200},
    {"TitlePicture", 54750, 232443, 640, 480},
    // The show halves 65,300 texture bytes and may read index 64,000, so the
    // texture carries 205 rows: 200 that tile plus the first five again.
    {"WarpTexture", 232443, 259648, 320, 205},
    {"FontSheet", 259648, 280441, 640, 480},
    {"HeightMap", 280441, 341567, 320, 200},
    {"BottomLogo", 341567, 400879, 640, 150},
}};

std::vector<uint8_t> RleEncode(std::span<const uint8_t> pixels, int width) {
    if (width <= 0 || pixels.size() % size_t(width) != 0) throw std::invalid_argument("rle: ragged picture");
    std::vector<uint8_t> out;
    out.reserve(pixels.size() / 2);
    for (size_t row = 0; row < pixels.size(); row += size_t(width)) {
        size_t x = 0;
        while (x < size_t(width)) {
            const uint8_t v = pixels[row + x];
            size_t n = 1;
            while (x + n < size_t(width) && n < 63 && pixels[row + x + n] == v) ++n;
            if (n > 1 || v >= 192) out.push_back(uint8_t(192 | n));
            out.push_back(v);
            x += n;
        }
    }
    return out;
}

size_t RleSize(std::span<const uint8_t> pixels, int width) { return RleEncode(pixels, width).size(); }

}  // namespace art
