// Pictures from the archive: PCX entries at fixed byte offsets of kestrel.dat.
#pragma once

#include <cstdint>
#include <functional>
#include <span>

#include "display/display.h"

namespace resources {

using display::Palette;

struct PcxImage {
    uint8_t version = 0;         // 5: the entry ends with a 256-colour palette
    int32_t width = 0;
    int32_t height = 0;
    Palette* palette = nullptr;  // 6-bit values; only for version 5
    uint8_t* pixels = nullptr;   // width x height colour indices, rows top to bottom,
                                 // and one spare zero byte after them (the warp reads
                                 // index 64000 of a 64000-pixel texture)
};

// One entry of kestrel.dat: its byte range and what its users take it to be.
struct ArchiveEntry {
    const char* name;
    int32_t start;
    int32_t end;      // one past the last byte
    int32_t width;    // as used by the show
    int32_t height;
    bool palette;     // the show shows its palette
};
constexpr int kArchiveEntries = 10;
extern const ArchiveEntry kArchive[kArchiveEntries];  // LogoPicture1..5, TitlePicture, WarpTexture, FontSheet, HeightMap, BottomLogo
constexpr int32_t kMetricsStart = 400879;
constexpr const char* kArchiveFile = "kestrel.dat";

// Reads one entry. Prints its message and returns nothing on failure. The
// picture lives until ResetResources (the show never gives one back).
PcxImage* LoadPcx(const char* fileName, int32_t start, int32_t end);

// LoadPcx, and then a picture with fewer pixels than its user reads is a
// failed load with its own message. Its users read the pixels in order at the
// size they expect, whatever the header's shape: a 160x400 picture serves as
// a 320x200 one.
PcxImage* LoadPcxAtLeast(const char* fileName, int32_t start, int32_t end, int64_t pixels);

// Frees every picture loaded so far (program start, tests). FontSheet is one
// of them, so it is cleared too.
void ResetResources();

// ---- The decoder on bytes in memory ------------------------------------------------

constexpr int32_t kPcxHeaderBytes = 128;
constexpr int32_t kPcxBlockBytes = 5120;   // the loader reads the image data in blocks this long
constexpr int32_t kPaletteBytes = 768;
// A header asking for more than this is taken for damage, not a picture: the
// largest the show uses is 640x480.
constexpr int64_t kMaxPcxPixels = 16777216;

struct PcxHeader {
    uint8_t manufacturer;  // 10 for a PCX file
    uint8_t version;
    int32_t width;         // xmax - xmin + 1, may come out 0 or negative
    int32_t height;
};
PcxHeader ParsePcxHeader(std::span<const uint8_t, kPcxHeaderBytes> header);

// width x height, or -1 when the header's window is empty, inverted or larger
// than kMaxPcxPixels (the loader calls that a memory failure).
int64_t PcxPixelCount(const PcxHeader& header);

// Fills up to `capacity` bytes of `block` and returns how many; 0 is the end of
// the data, less than 0 a read error (taken as the end too).
using BlockSource = std::function<int32_t(uint8_t* block, int32_t capacity)>;

// Run-length decoding into `count` pixels, one block of `blockSize` bytes of
// `block` at a time. A count byte at the end of one block takes its value from
// the start of the next. Stops at `count` pixels or at the end of the data,
// and never writes past pixels[count - 1]. Returns how many pixels the data
// reached (a run cut at the end counts up to the end).
int64_t DecodePcxRle(const BlockSource& source, uint8_t* block, int32_t blockSize, uint8_t* pixels, int64_t count);
// The same on data in memory, handed out in blocks of `blockSize` bytes.
int64_t DecodePcxRle(std::span<const uint8_t> data, int32_t blockSize, uint8_t* pixels, int64_t count);

// 8-bit palette triples to the DAC's 6 bits.
void ConvertPalette(std::span<const uint8_t, kPaletteBytes> raw, Palette& palette);

// ---- Test seam ----------------------------------------------------------------------

// Makes the `failAt`-th allocation of the loaders (counted from 1 after the
// seam is set; 0: none fails) fail as if the heap were full. LoadPcx allocates
// the record, the header buffer, the read buffer, the pixels and the palette in
// this order; ReadFontMetrics its line buffer.
struct AllocFaults {
    int failAt = 0;
    int count = 0;
};
AllocFaults& Faults();

}  // namespace resources
