// The archive's fixed layout and the PCX run-length code, so that every picture
// can be checked against the bytes its entry has before anything is written.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace art {

struct EntryLayout {
    const char* name;  // as in the file names NN-Name.png
    int32_t start;
    int32_t end;       // one past the entry's last byte
    int width;
    int height;        // the height we draw; the texture has more rows than the show's 200
};
constexpr int kEntryCount = 10;
extern const std::array<EntryLayout, kEntryCount> kEntries;
constexpr int32_t kMetricsStart = 400879;

// Header, the 12 that announces the palette, and the palette itself.
constexpr int32_t kEntryOverhead = 128 + 1 + 768;
constexpr int32_t DataBudget(const EntryLayout& e) { return e.end - e.start - kEntryOverhead; }

// PCX run-length code, each row on its own (runs never cross a row end, as
// most PCX writers do): a run of up to 63 equal bytes is a count byte and the
// value, a lone byte below 192 stands for itself, a lone byte of 192 or more
// needs a count byte of one.
std::vector<uint8_t> RleEncode(std::span<const uint8_t> pixels, int width);
size_t RleSize(std::span<const uint8_t> pixels, int width);

}  // namespace art
