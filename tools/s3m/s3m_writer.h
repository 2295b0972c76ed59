// Writes small Scream Tracker 3 modules for tests, so that the sound system can
// be fed songs whose every row and tick we know, and checked against libopenmpt
// and libxmp as two independent players.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testing_support {

// Note bytes: octave << 4 | semitone (C = 0 .. B = 11).
constexpr uint8_t S3mNote(int octave, int semitone) { return uint8_t(octave << 4 | semitone); }
constexpr uint8_t kS3mNoNote = 0xFF;
constexpr uint8_t kS3mNoteCut = 0xFE;
// Order list markers.
constexpr uint8_t kS3mSkipOrder = 254;  // "+++"
constexpr uint8_t kS3mEndOrder = 255;   // "---"

struct S3mCell {
    uint8_t channel = 0;         // 0 .. channels - 1
    uint8_t note = kS3mNoNote;
    uint8_t instrument = 0;      // 1-based, 0 none
    int volume = -1;             // 0..64, -1 none
    char command = 0;            // the effect letter 'A'..'Z', 0 none
    uint8_t info = 0;
};

struct S3mPattern {
    // Up to 64 rows; rows not given are empty.
    std::vector<std::vector<S3mCell>> rows{};
};

struct S3mSample {
    std::string name{};
    std::vector<uint8_t> data{};   // unsigned 8-bit mono, 0x80 is silence; empty: an empty slot
    uint32_t loopBegin = 0, loopEnd = 0;  // loopEnd exclusive
    bool loop = false;
    uint8_t volume = 64;
    uint32_t c2spd = 8363;
};

struct S3mSong {
    std::string name{};
    uint8_t speed = 6, tempo = 125;
    // Bit 7 stereo, low 7 bits 16..127: how loud players mix the whole song.
    uint8_t masterVolume = 0xB0;
    int channels = 4;            // 1..16, alternately left and right
    // Stereo position of each channel, 0 (left) .. 15 (right); empty: 3 and 12
    // alternately, the way ST3 lays out a MOD.
    std::vector<uint8_t> pans{};
    std::vector<uint8_t> orders{};  // written as given, padded to even length with 255
    std::vector<S3mPattern> patterns{};
    std::vector<S3mSample> samples{};
};

// Throws std::invalid_argument on a song that cannot be written faithfully
// (too many orders, samples, patterns, rows or channels, a cell on a channel
// the song lacks, two cells for one channel in a row, a bad command letter,
// a loop past the sample's end, a pan list that does not fit the channels,
// a module beyond the reach of parapointers).
std::vector<uint8_t> WriteS3m(const S3mSong& song);

// A ready-made audible song: one looped square-wave sample and a note on every
// row of channel 0 (the pitch follows the row and the pattern so that each can
// be told apart by ear). Channels 1..3 are left empty for the caller's commands.
S3mSong TestSong(std::vector<uint8_t> orders, int patternCount, uint8_t speed = 6, uint8_t tempo = 125);

bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes);

}  // namespace testing_support
