// The PCX decoder on an entry in memory. The first two bytes choose the size
// of the blocks the data comes in; the rest is the entry. Decoding in those
// blocks must give what decoding in one block gives, and write nothing past
// the pixels (they are allocated to the byte, so the sanitizer sees it).
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "resources/pcx.h"

using namespace resources;

namespace {
// Larger pictures are allowed, but only slow the search down.
constexpr int64_t kFuzzMaxPixels = 1 << 20;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const int32_t blockSize = 1 + (data[0] | (data[1] << 8)) % kPcxBlockBytes;
    const std::span<const uint8_t> entry(data + 2, size - 2);
    if (entry.size() < size_t(kPcxHeaderBytes)) return 0;

    const PcxHeader header = ParsePcxHeader(entry.first<kPcxHeaderBytes>());
    const int64_t count = PcxPixelCount(header);
    if (count < 0) {
        if (header.width > 0 && header.height > 0 && int64_t(header.width) * header.height <= kMaxPcxPixels) abort();
        return 0;
    }
    if (count == 0 || count > kMaxPcxPixels) abort();
    if (count > kFuzzMaxPixels) return 0;

    const std::span<const uint8_t> body = entry.subspan(kPcxHeaderBytes);
    const size_t n = static_cast<size_t>(count);
    std::vector<uint8_t> inBlocks(n), inOne(n);
    const int64_t reached = DecodePcxRle(body, blockSize, inBlocks.data(), count);
    const int32_t whole = int32_t(std::max<size_t>(body.size(), 1));
    if (reached < 0 || reached > count) abort();
    if (DecodePcxRle(body, whole, inOne.data(), count) != reached || inBlocks != inOne) abort();

    if (header.version == 5 && entry.size() >= size_t(kPaletteBytes)) {
        Palette palette;
        ConvertPalette(entry.last<kPaletteBytes>(), palette);
        for (uint8_t v : palette)
            if (v > 63) abort();
    }
    return 0;
}
