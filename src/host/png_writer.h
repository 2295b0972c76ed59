// Screenshots as PNG files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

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

}  // namespace host
