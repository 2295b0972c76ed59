// Reads a capture back through FFmpeg, frame by frame, for the tests.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace testing_support {

struct DecodedMedia {
    int width = 0, height = 0;
    std::string videoCodec, audioCodec, pixelFormat;
    int rateNum = 0, rateDen = 0;  // the video's frame rate
    int sampleRate = 0, channels = 0;
    int64_t frames = 0;
    std::vector<int16_t> audio;  // interleaved; 16-bit codecs only
};

// Calls `onFrame` with every decoded picture (packed, as the decoder gives
// it: `rows` apart) and keeps the 16-bit audio. False with `error` set when
// the file cannot be read.
bool DecodeMedia(const std::string& path, DecodedMedia& media,
                 const std::function<void(int64_t index, const uint8_t* pixels, int stride)>& onFrame,
                 std::string& error);

}  // namespace testing_support
