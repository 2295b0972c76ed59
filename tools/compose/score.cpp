/*
 * Keeps the song as one grid of cells indexed [row][channel], patterns times 64 rows long, and
 * turns note names and phrase text into MIDI numbers and row offsets. Every setter reaches its
 * cell through At, which checks bounds, and stores through Set or the same rule in Effect, so
 * rewriting a field with its current value passes and a different value throws. Each mistake
 * throws std::logic_error prefixed "score: ". Patterns() cuts the grid into 64-row patterns at the
 * end.
 */
#include "compose/score.h"

#include <sstream>
#include <stdexcept>

namespace compose {
namespace {

// Throwing instead of returning lets callers chain writes without checking each one.
void Fail(const std::string& why) { throw std::logic_error("score: " + why); }

template <typename T>
void Set(T& field, T value, T unset, const char* what, int channel, int row) {
    // `unset` marks an empty field. The same value written twice passes, so overlapping phrases
    // that agree do not conflict.
    if (field != unset && field != value)
        Fail(std::string("two ") + what + "s on channel " + std::to_string(channel) + " at row " + std::to_string(row));
    field = value;
}

}  // namespace

int NoteNumber(const std::string& name) {
    // Semitones above C for the letters A to G. For "G#4": G gives 7, '#' makes it 8, and
    // (4+1)*12+8 = 68; "Bb3" gives (3+1)*12+10 = 58.
    static constexpr int kSemitone[7] = {9, 11, 0, 2, 4, 5, 7};  // A..G
    if (name.size() < 2 || name[0] < 'A' || name[0] > 'G') Fail("bad note " + name);
    int semitone = kSemitone[name[0] - 'A'];
    size_t at = 1;
    if (name[at] == '#') ++semitone, ++at;
    else if (name[at] == 'b') --semitone, ++at;
    // The size test runs first, so "A#" fails without reading past its end. The octave digit must
    // be 0 to 7 and must be the last character.
    if (at + 1 != name.size() || name[at] < '0' || name[at] > '7') Fail("bad note " + name);
    return (name[at] - '0' + 1) * 12 + semitone;
}

uint8_t S3mNoteOf(int midi) {
    // For example, 69 gives octave 4 and semitone 9. Anything below 12 or from 108 up falls
    // outside octaves 0 to 7 and throws.
    const int octave = midi / 12 - 1;
    if (midi < 12 || octave > 7) Fail("note out of range: " + std::to_string(midi));
    return testing_support::S3mNote(octave, midi % 12);
}

std::vector<PhraseNote> ParsePhrase(const std::string& text) {
    std::vector<PhraseNote> notes;
    std::istringstream in(text);
    std::string word;
    int row = 0;
    while (in >> word) {
        if (word == "|") continue;  // a bar line, for the reader
        const size_t colon = word.find(':');
        if (colon == std::string::npos) Fail("no length in " + word);
        const int length = std::stoi(word.substr(colon + 1));
        if (length < 1) Fail("bad length in " + word);
        const std::string pitch = word.substr(0, colon);
        // A rest keeps midi -1 but still moves the row on. "E5:3 E5:3 D5:2 r:4" starts at rows 0,
        // 3, 6 and 8.
        notes.push_back({row, pitch == "r" ? -1 : NoteNumber(pitch), length});
        row += length;
    }
    return notes;
}

Score::Score(int patterns, int channels)
    : channels_(channels), cells_(size_t(patterns * kPatternRows), std::vector<Cell>(size_t(channels))) {}

Score::Cell& Score::At(int channel, int row) {
    if (row < 0 || row >= rows() || channel < 0 || channel >= channels_)
        Fail("cell outside the song: channel " + std::to_string(channel) + " row " + std::to_string(row));
    return cells_[size_t(row)][size_t(channel)];
}

void Score::Note(int channel, int row, int midi, int instrument, int volume) {
    Cell& cell = At(channel, row);
    Set<uint8_t>(cell.note, S3mNoteOf(midi), testing_support::kS3mNoNote, "note", channel, row);
    Set<uint8_t>(cell.instrument, uint8_t(instrument), 0, "instrument", channel, row);
    Volume(channel, row, volume);
}

// Stores the cut marker in the note field, so it clashes with any other note in that cell.
void Score::Cut(int channel, int row) {
    Set<uint8_t>(At(channel, row).note, testing_support::kS3mNoteCut, testing_support::kS3mNoNote, "note", channel, row);
}

void Score::Volume(int channel, int row, int volume) {
    if (volume < 0 || volume > 64) Fail("volume outside 0..64");
    Set(At(channel, row).volume, volume, -1, "volume", channel, row);
}

void Score::Effect(int channel, int row, char command, uint8_t info) {
    Cell& cell = At(channel, row);
    // Command and info are checked as a pair, and command 0 means no effect.
    if (cell.command != 0 && (cell.command != command || cell.info != info))
        Fail("two effects on channel " + std::to_string(channel) + " at row " + std::to_string(row));
    cell.command = command;
    cell.info = info;
}

std::vector<testing_support::S3mPattern> Score::Patterns() const {
    std::vector<testing_support::S3mPattern> patterns(cells_.size() / kPatternRows);
    for (size_t r = 0; r < cells_.size(); ++r) {
        // Grid row r goes to pattern r/64, row r%64; for example, r=130 lands in pattern 2, row 2.
        auto& row = patterns[r / kPatternRows].rows;
        row.resize(kPatternRows);
        for (int c = 0; c < channels_; ++c) {
            const Cell& cell = cells_[r][size_t(c)];
            // A cell with no note, volume or effect is left out, even if it holds an instrument.
            if (cell.note == testing_support::kS3mNoNote && cell.volume < 0 && cell.command == 0) continue;
            row[r % kPatternRows].push_back({.channel = uint8_t(c),
                                             .note = cell.note,
                                             .instrument = cell.instrument,
                                             .volume = cell.volume,
                                             .command = cell.command,
                                             .info = cell.info});
        }
    }
    return patterns;
}

}  // namespace compose
