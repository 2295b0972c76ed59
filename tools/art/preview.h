// Renders the pictures the way the show uses them, to look at: logos at the
// ends of their flicker, a wobble frame and a melted frame, the title at the
// ends of its pulse, and the invitation screen with text, warp and band.
#pragma once

#include <string>
#include <vector>

#include "art/art.h"

namespace art {

void WritePreviews(const Artwork& artwork, const std::string& dir);

// An 8-bit palette PNG with the full 256-entry palette, each 6-bit component
// written as its 8-bit equivalent (value x 4), which the packer divides back.
void WriteIndexedPng(const std::string& path, const Picture& picture);
// An RGB PNG of rgb (3 bytes per pixel), for looking at the pictures in use.
void WriteRgbPng(const std::string& path, int width, int height, const std::vector<uint8_t>& rgb);
// Colour indices through a palette, as RGB bytes.
std::vector<uint8_t> ToRgb(const std::vector<uint8_t>& pixels, const Palette& palette);

}  // namespace art
