// The song is written on one long timeline of rows, channel by channel, and
// cut into 64-row patterns at the end, so that echoes and tails may run on
// from one pattern into the next.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "s3m/s3m_writer.h"

namespace compose {

constexpr int kPatternRows = 64;

// Notes are MIDI numbers: 60 is C-4 in the module (middle C), 69 is A-4.
int NoteNumber(const std::string& name);  // "A4", "G#4", "Bb3"
uint8_t S3mNoteOf(int midi);

struct PhraseNote {
    int row;       // from the phrase's start
    int midi;      // -1: a rest
    int length;    // in rows
};

// "E5:3 E5:3 D5:2 r:4": note or rest, then its length in rows.
std::vector<PhraseNote> ParsePhrase(const std::string& text);

class Score {
public:
    Score(int patterns, int channels);

    int rows() const { return int(cells_.size()); }

    // Two writes of different values to one field of one cell are a mistake
    // in the arrangement, and throw std::logic_error, as does a row past the end.
    void Note(int channel, int row, int midi, int instrument, int volume);
    void Cut(int channel, int row);
    void Volume(int channel, int row, int volume);
    void Effect(int channel, int row, char command, uint8_t info);

    std::vector<testing_support::S3mPattern> Patterns() const;

private:
    struct Cell {
        uint8_t note = testing_support::kS3mNoNote;
        uint8_t instrument = 0;
        int volume = -1;
        char command = 0;
        uint8_t info = 0;
    };
    Cell& At(int channel, int row);

    int channels_;
    std::vector<std::vector<Cell>> cells_;  // [row][channel]
};

}  // namespace compose
