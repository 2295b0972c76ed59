#include "art/pcx_budget.h"

#include <stdexcept>

#include "pack/pcx_codec.h"
#include "resources/pcx.h"

namespace art {

namespace {
EntryLayout Entry(int index, int height) {
    const resources::ArchiveEntry& e = resources::kArchive[index];
    return {e.name, e.start, e.end, e.width, height};
}
}  // namespace

// The show's table, but for the texture: the show halves 65,300 texture
// bytes and may read index 64,000, so it carries 205 rows: 200 that tile
// plus the first five again.
const std::array<EntryLayout, kEntryCount> kEntries = {{
    Entry(0, 200), Entry(1, 200), Entry(2, 200), Entry(3, 200), Entry(4, 200),
    Entry(5, 480), Entry(6, 205), Entry(7, 480), Entry(8, 200), Entry(9, 150),
}};

// The same code kestrel-pack writes, so the budgets checked here are the
// bytes the archive will hold.
std::vector<uint8_t> RleEncode(std::span<const uint8_t> pixels, int width) {
    if (width <= 0 || pixels.size() % size_t(width) != 0) throw std::invalid_argument("rle: ragged picture");
    pack::Picture picture;
    picture.width = width;
    picture.height = int32_t(pixels.size() / size_t(width));
    picture.pixels.assign(pixels.begin(), pixels.end());
    return pack::EncodeRle(picture);
}

size_t RleSize(std::span<const uint8_t> pixels, int width) { return RleEncode(pixels, width).size(); }

}  // namespace art
