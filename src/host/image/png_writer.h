// PNG files, the one place that speaks libpng: the window's screenshots, and
// the pictures that the organiser's tools read and write.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "host/picture.h"

namespace host {

// Writes `height` rows of `width` RGB pixels (3 bytes each, rows `stride`
// bytes apart) to `file` as an 8-bit RGB PNG. On failure returns false and
// says why in `error`; the file then holds an incomplete image.
bool WritePng(std::FILE* file, int width, int height, const uint8_t* rgb, std::ptrdiff_t stride,
              std::string& error);

// The same for an indexed picture: one byte per pixel, `palette` 256 RGB
// triples of 8 bits, written as an 8-bit palette PNG with all 256 entries in
// their order, so that the picture's own indices survive.
bool WritePalettePng(std::FILE* file, int width, int height, const uint8_t* indices, std::ptrdiff_t stride,
                     const uint8_t* palette, std::string& error);

// The two above into memory, rows packed (stride = width, or width x 3).
bool EncodePng(int width, int height, const uint8_t* rgb, std::vector<uint8_t>& png, std::string& error);
bool EncodePalettePng(int width, int height, const uint8_t* indices, const uint8_t* palette,
                      std::vector<uint8_t>& png, std::string& error);
// The screen's picture at its own size, its palette as the screen shows it.
bool EncodePicturePng(const Picture& picture, std::vector<uint8_t>& png, std::string& error);

// A PNG as it was saved. A palette PNG keeps its indices and its palette in
// their order (entries past its palette's end are black); any other PNG
// (grey, true colour, with or without alpha, 1 to 16 bits) comes as 8-bit
// RGBA.
struct PngPicture {
    int32_t width = 0;
    int32_t height = 0;
    bool indexed = false;
    std::vector<uint8_t> indices;        // indexed: width x height, rows top to bottom
    std::array<uint8_t, 768> palette{};  // indexed: 256 RGB triples
    int paletteSize = 0;                 // indexed: entries the file gives
    // indexed: each entry's opacity (tRNS), 255 where the file gives none
    std::array<uint8_t, 256> alphas = [] {
        std::array<uint8_t, 256> a;
        a.fill(255);
        return a;
    }();
    std::vector<uint8_t> rgba;           // not indexed: width x height x 4
    bool grey = false;                   // not indexed: saved as grey (with or without alpha)
    bool alpha = false;                  // not indexed: saved with an alpha channel or tRNS
};

// Reads `path`. `sizeProblem`, when given, is asked about the size before
// any pixel is decoded; a non-empty answer refuses the file with
// "is W x H, the show needs ANSWER". On failure `error` says why (without
// the path).
bool ReadPng(const std::string& path, PngPicture& picture, std::string& error,
             const std::function<std::string(int32_t width, int32_t height)>& sizeProblem = {});

}  // namespace host
