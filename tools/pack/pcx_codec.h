// The archive's pictures as bytes: encoding an entry, taking one apart for
// `list`, and reading PCX files that organisers bring along.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace pack {

// A 256-colour picture as the organiser's tools see it: 8 bits per palette
// component (the archive keeps them so; the show drops the two low bits).
struct Picture {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> pixels;  // width x height colour indices, rows top to bottom
    std::array<uint8_t, 768> palette{};
};

// Colour i is grey level i: the palette of a picture that brings none, so
// that index and brightness agree (the height map, the warp texture).
std::array<uint8_t, 768> GreyRamp();

// Run-length data as every PCX reader expects it: a run never crosses the end
// of a row, at most 63 long; a single byte below 192 stands for itself, a byte
// of 192 or more always goes as a run (of 1 if need be).
std::vector<uint8_t> EncodeRle(const Picture& picture);

// One archive entry of exactly `entrySize` bytes: a version-5, 8-bit,
// one-plane PCX header, the run-length data, zeros, the marker byte 12 when
// there is room for it, and the palette in the last 768 bytes. When the
// picture does not fit, returns false and sets `overBy` to the bytes missing.
bool EncodeEntry(const Picture& picture, int32_t entrySize, std::vector<uint8_t>& entry, int64_t& overBy);

// What `list` tells about entry `index` (0..9) of an archive in memory.
struct EntryReport {
    enum class State { Ok, WrongSize, Damaged };
    State state = State::Damaged;
    std::string problem;     // for WrongSize and Damaged
    int version = -1;        // -1 when there is no header to read
    int32_t width = 0;
    int32_t height = 0;
    int64_t dataBytes = 0;   // run-length bytes the show consumes for width x height pixels
    int64_t freeBytes = 0;   // entry size - header - data - palette
    bool palette = false;    // version 5: the last 768 bytes are the palette
    bool marker = false;     // ... and the byte before them is 12
};
EntryReport ExamineEntry(std::span<const uint8_t> archive, int index);

// Empty when a picture of width x height can stand in entry `index`, else
// what the show needs there ("320 x 200", "320 wide and at least 205 rows").
std::string SizeProblem(int index, int32_t width, int32_t height);

// A PCX file on its own, as paint programs write them: 8 bits, one plane,
// run-length coded or not, rows padded to the bytes-per-line. A file without
// the 256-colour palette at its end gets the grey ramp and a `note` saying so.
bool DecodePcxFile(std::span<const uint8_t> file, Picture& picture, std::string& error, std::string& note);

}  // namespace pack
