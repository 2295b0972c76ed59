// The composer's instruments, synthesised in integer arithmetic so that every
// machine and compiler makes the same bytes: no floating point reaches a sample.
#pragma once

#include <cstdint>
#include <vector>

#include "s3m/s3m_writer.h"

namespace compose {

// One full turn of phase is 2^32. Returns the sine in Q15 (+-32767).
int32_t Sine(uint32_t phase);

// A fixed-seed white noise source, Q15.
class Noise {
public:
    explicit Noise(uint32_t seed) : state_(seed ? seed : 1) {}
    int32_t Next();
    uint32_t Bits();

private:
    uint32_t state_;
};

// Scales a wave so its peak is full scale and turns it into unsigned 8-bit
// PCM, rounding half away from zero so that a wave and its negation mirror.
std::vector<uint8_t> ToPcm8(const std::vector<int32_t>& wave);

// Pitched instruments sound at concert pitch: a note C-4 plays at 261.63 Hz.
// The drums sound as made on C-4.
testing_support::S3mSample Kick();
testing_support::S3mSample Snare();
testing_support::S3mSample Clap();
testing_support::S3mSample ClosedHat();
testing_support::S3mSample OpenHat();
testing_support::S3mSample Crash();
testing_support::S3mSample Tom();
// A noise sweep rising over the given tenths of a second, for the build-ups.
testing_support::S3mSample Riser(int tenthsOfSeconds);
testing_support::S3mSample Bass();
testing_support::S3mSample Pad();
testing_support::S3mSample Lead();
testing_support::S3mSample Pluck();
testing_support::S3mSample Chip();

}  // namespace compose
