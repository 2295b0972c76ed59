// Small kestrel.dat archives for tests: ten run-length encoded PCX pictures
// at the show's fixed offsets, then a metrics text.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace testing_support {

struct FixturePicture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels;
    std::array<uint8_t, 768> palette{};  // 6-bit values, written as 8-bit
    uint8_t version = 5;
};

// Throws std::invalid_argument when a picture does not fit its entry.
std::vector<uint8_t> BuildArchive(const std::vector<FixturePicture>& pictures, const std::string& metrics);

// A picture of the entry's size in horizontal bands of indices from `base`
// on, with a grey ramp palette: cheap to encode, easy to recognise.
FixturePicture BandedPicture(int width, int height, uint8_t base);

// The ten pictures as bands, and a metrics text for 'A' and space.
std::vector<uint8_t> DefaultArchive();

}  // namespace testing_support
