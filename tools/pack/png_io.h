// PNG files in and out of the archive's 256-colour pictures, through libpng.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "pcx_codec.h"

namespace pack {

// Reads `path` into `picture`. A palette PNG keeps its indices and its
// colours as they are (missing palette entries are black). Any other PNG has
// its alpha dropped and then: a picture in greys only takes grey level i as
// colour i; one with at most 256 distinct colours gets them numbered in
// order of red, green, blue (so black, if it is there, is colour 0); more
// colours are refused. `sizeProblem` is asked about the size before any
// pixel is decoded; a non-empty answer refuses the file with that text.
// On failure `error` says why (without the path).
bool ReadPng(const std::string& path, Picture& picture, std::string& error, std::string& note,
             const std::function<std::string(int32_t width, int32_t height)>& sizeProblem);

// An 8-bit palette PNG of `picture` with all 256 colours.
bool EncodePng(const Picture& picture, std::vector<uint8_t>& png, std::string& error);

}  // namespace pack
