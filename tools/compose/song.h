// The Kestrel'98 invitation music. Its order list is laid out for the show:
// one position for each of the five logos (each changes character at row 32,
// where the logo starts to melt), one for the title picture, then the main
// part that loops under the invitation text.
#pragma once

#include <cstdint>
#include <vector>

#include "s3m/s3m_writer.h"

namespace compose {

constexpr int kLogoOrders = 5;
constexpr int kTitleOrder = 5;
constexpr int kMainFirstOrder = 6;
constexpr int kMainOrders = 10;
constexpr uint8_t kSpeed = 6, kTempo = 128;

testing_support::S3mSong KestrelSong();
std::vector<uint8_t> ComposeKestrel();

}  // namespace compose
