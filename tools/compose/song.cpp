#include "compose/song.h"

#include <array>

#include "compose/score.h"
#include "compose/synth.h"

namespace compose {
namespace {

using testing_support::S3mSong;

enum Instrument {
    kKick = 1, kSnare, kClap, kClosedHat, kOpenHat, kCrash, kTom, kRiser,
    kBass, kPad, kLead, kPluck, kChip,
};

enum Channel {
    kKickCh, kSnareCh, kHatCh, kCrashCh, kTomCh, kBassCh,
    kPadCh, kPadCh2, kPadCh3, kLeadCh, kEchoCh, kArpCh, kChipCh,
    kSpeedCh, kTempoCh,  // carry the speed and tempo commands only
    kChannels,
};
// Drums, bass and lead in the middle; the pad spread wide; the echo on the
// right answers the chip and the arpeggio on the left.
constexpr uint8_t kPans[kChannels] = {8, 7, 10, 5, 7, 8, 3, 12, 8, 7, 11, 4, 5, 8, 8};

constexpr int kDrumNote = 60;  // C-4: the drums sound as synthesised
constexpr int kOrders = kMainFirstOrder + kMainOrders;

// A minor. Pad voicings move by step from chord to chord; the bass root sits
// in the lowest octave and is doubled an octave up by the bass lines.
struct Chord {
    std::array<int, 3> pad;
    int bass;
    bool minor;
};
const Chord kAm{{57, 60, 64}, 33, true};
const Chord kF{{57, 60, 65}, 29, false};
const Chord kC{{55, 60, 64}, 36, false};
const Chord kG{{55, 59, 62}, 31, false};
const Chord kE{{56, 59, 64}, 28, false};
const Chord kDm{{57, 62, 65}, 38, true};
const Chord kEm{{55, 59, 64}, 28, true};

// A chord a bar, four bars a pattern.
using Progression = std::array<Chord, 4>;
const Progression kVerse{kAm, kF, kC, kG};
const Progression kTurn{kAm, kF, kG, kE};  // ends on the dominant, back to A minor
const Progression kBuild{kF, kG, kAm, kE};
const Progression kBreakdown{kF, kG, kEm, kAm};
const Progression kRise{kDm, kEm, kF, kG};
const Progression kProgressions[kOrders] = {
    kVerse, kTurn, kVerse, kTurn, kVerse,  // the logos
    kBuild,                                // the title
    kVerse, kTurn, kVerse, kTurn, kBreakdown, kRise, kVerse, kTurn, kVerse, kTurn,
};

// The hook: a repeated note and a step in a 3+3+2 rhythm, over eight bars
// (the verse, then the turn); then its answer, higher.
const char* const kHookVerse =
    "E5:3 E5:3 D5:2 E5:3 G5:3 E5:2 | C5:3 C5:3 A4:2 C5:3 E5:3 C5:2 | "
    "G5:3 G5:3 E5:2 G5:3 C6:3 G5:2 | B5:6 A5:2 G5:6 r:2";
const char* const kHookTurn =
    "E5:3 E5:3 D5:2 E5:3 G5:3 E5:2 | C5:3 C5:3 A4:2 C5:3 F5:3 A5:2 | "
    "G5:3 F5:3 D5:2 B4:3 D5:3 G5:2 | B4:3 C5:3 B4:2 G#4:6 r:2";
const char* const kAnswerVerse =
    "A5:6 G5:2 E5:3 D5:3 C5:2 | C5:3 D5:3 E5:2 F5:3 E5:3 C5:2 | "
    "E5:6 D5:2 C5:3 D5:3 E5:2 | D5:6 B4:2 G4:6 r:2";
const char* const kAnswerTurn =
    "A5:6 G5:2 E5:3 D5:3 C5:2 | C6:6 A5:2 F5:3 E5:3 C5:2 | "
    "D5:3 E5:3 F5:2 G5:3 F5:3 D5:2 | E5:6 D5:2 B4:3 G#4:3 E4:2";
// The breakdown climbs in a sequence, a chord at a time, and holds over the build.
const char* const kBreakdownLine =
    "C5:6 A4:6 F4:4 | D5:6 B4:6 G4:4 | E5:6 B4:6 G4:4 | A4:4 C5:4 E5:8";
const char* const kRiseLine = "F5:6 D5:6 A4:4 | G5:6 E5:6 B4:4 | A5:16 | B5:12 r:4";
// Pieces of the hook for the logos, an octave down on the chip.
const char* const kTeaser = "G5:3 G5:3 E5:2 G5:3 C6:3 G5:2 | B5:6 A5:2 G5:6 r:2";
const char* const kHookStart = "E5:3 E5:3 D5:2 E5:3 G5:3 E5:2 | C5:3 C5:3 A4:2 C5:3 E5:3 C5:2";
const char* const kHookEnd = "G5:3 F5:3 D5:2 B4:3 D5:3 G5:2 | B4:3 C5:3 B4:2 G#4:6 r:2";

enum class Hats { kOffbeat, kSixteenths, kOpen };
enum class BassStyle { kLong, kOffbeat, kRolling };

struct Event {
    int row, midi;  // midi -1: a cut
    int volume;
};

class Arranger {
public:
    Arranger() : s_(kOrders, kChannels) {}
    Score& score() { return s_; }

    static int At(int order, int row) { return order * kPatternRows + row; }
    static const Chord& ChordAt(int row) { return kProgressions[row / kPatternRows][row % kPatternRows / 16]; }

    void Crash(int row, int volume) { s_.Note(kCrashCh, row, kDrumNote, kCrash, volume); }
    void Riser(int row, int volume) { s_.Note(kCrashCh, row, kDrumNote, kRiser, volume); }

    void Kicks(int from, int to, int volume) {
        for (int r = from; r < to; ++r)
            if (r % 4 == 0) s_.Note(kKickCh, r, kDrumNote, kKick, volume);
    }

    // Snare on the second and fourth beats, with a clap on top when asked.
    void Backbeat(int from, int to, int volume, int clapVolume = 0) {
        for (int r = from; r < to; ++r) {
            if (r % 16 != 4 && r % 16 != 12) continue;
            s_.Note(kSnareCh, r, kDrumNote, kSnare, volume);
            if (clapVolume > 0) s_.Note(kTomCh, r, kDrumNote, kClap, clapVolume);
        }
    }

    // Kick on the first beat and before the third, snare on the third: the
    // same tempo felt at half speed.
    void HalfTime(int from, int to) {
        for (int r = from; r < to; ++r) {
            if (r % 16 == 0 || r % 16 == 10) s_.Note(kKickCh, r, kDrumNote, kKick, 58);
            if (r % 16 == 8) s_.Note(kSnareCh, r, kDrumNote, kSnare, 50);
        }
    }

    void HiHats(int from, int to, Hats style) {
        static constexpr int kSixteenthVolumes[4] = {18, 12, 26, 14};
        for (int r = from; r < to; ++r) {
            if (style == Hats::kOffbeat) {
                if (r % 4 == 2) s_.Note(kHatCh, r, kDrumNote, kClosedHat, 24);
            } else if (style == Hats::kOpen && r % 4 == 2) {
                s_.Note(kHatCh, r, kDrumNote, kOpenHat, 24);
            } else {
                s_.Note(kHatCh, r, kDrumNote, kClosedHat, kSixteenthVolumes[r % 4]);
            }
        }
    }

    // Sixteenths rising from one volume to another.
    void SnareRoll(int from, int to, int fromVolume, int toVolume) {
        for (int r = from; r < to; ++r)
            s_.Note(kSnareCh, r, kDrumNote, kSnare, fromVolume + (toVolume - fromVolume) * (r - from) / std::max(1, to - from - 1));
    }

    // Thirty-second notes: a retrigger every three ticks.
    void SnareBuzz(int from, int to, int volume) {
        for (int r = from; r < to; ++r) {
            s_.Note(kSnareCh, r, kDrumNote, kSnare, volume);
            s_.Effect(kSnareCh, r, 'Q', 0x03);
        }
    }

    // Toms falling an octave over the fill.
    void TomFill(int from, int to) {
        const int length = to - from;
        for (int r = from; r < to; ++r) {
            const int i = r - from;
            s_.Note(kTomCh, r, kDrumNote + 7 - 12 * i / length, kTom, 46 + 10 * i / length);
        }
    }

    // Held chords, retriggered when the chord changes; `pump` ducks the pad on
    // every beat as if the kick pushed it away.
    void Pad(int from, int to, int volume, bool pump = false) {
        static constexpr int kPump[4] = {45, 75, 95, 100};
        for (int r = from; r < to; ++r) {
            const Chord& chord = ChordAt(r);
            const bool change = r == from || r % 16 == 0;
            const int v = pump ? volume * kPump[r % 4] / 100 : volume;
            for (int voice = 0; voice < 3; ++voice) {
                const int ch = kPadCh + voice;
                if (change) s_.Note(ch, r, chord.pad[size_t(voice)], kPad, v);
                else if (pump) s_.Volume(ch, r, v);
            }
        }
    }

    void CutPad(int row) {
        for (int voice = 0; voice < 3; ++voice) s_.Cut(kPadCh + voice, row);
    }

    void Bass(int from, int to, BassStyle style, int volume) {
        for (int r = from; r < to; ++r) {
            const int root = ChordAt(r).bass, beat = r % 4;
            switch (style) {
            case BassStyle::kLong:
                if (r == from || r % 16 == 0) s_.Note(kBassCh, r, root, kBass, volume);
                break;
            case BassStyle::kOffbeat:  // between the kicks
                if (beat == 2) s_.Note(kBassCh, r, root + 12, kBass, volume);
                else if (beat == 0) s_.Cut(kBassCh, r);
                break;
            case BassStyle::kRolling:  // three sixteenths between the kicks, the middle one an octave up
                if (beat == 0) s_.Cut(kBassCh, r);
                else s_.Note(kBassCh, r, beat == 2 ? root + 12 : root, kBass, beat == 2 ? volume * 7 / 8 : volume);
                break;
            }
        }
    }

    // The chord's notes an octave above the pad, up and down; the six-step
    // figure drifts across the four-step beat.
    void Arpeggio(int from, int to, int step, int volume, int octaves = 1) {
        static constexpr int kFigure[6] = {0, 1, 2, 3, 2, 1};
        for (int r = from; r < to; ++r) {
            if ((r - from) % step) continue;
            const Chord& chord = ChordAt(r);
            const std::array<int, 4> tones{chord.pad[0], chord.pad[1], chord.pad[2], chord.pad[0] + 12};
            const int i = kFigure[(r % 16 / step) % 6];
            s_.Note(kArpCh, r, tones[size_t(i)] + 12 * octaves, kPluck, r % 4 == 0 ? volume : volume * 3 / 4);
        }
    }

    // The tracker's own arpeggio: the chord's root with J cycling through the
    // third and fifth every tick.
    void ChipArpeggio(int from, int to, int volume) {
        for (int r = from; r < to; ++r) {
            const Chord& chord = ChordAt(r);
            if (r % 2 == 0) s_.Note(kChipCh, r, 60 + chord.bass % 12, kChip, r % 4 == 0 ? volume : volume * 3 / 4);
            s_.Effect(kChipCh, r, 'J', chord.minor ? 0x37 : 0x47);
        }
        s_.Cut(kChipCh, to);
    }

    // A melody; notes of six rows or more get a gentle vibrato after they have
    // sounded a while. Returns what it played, for an echo.
    std::vector<Event> Phrase(int channel, int from, const char* text, int instrument, int volume, int transpose = 0) {
        std::vector<Event> events;
        for (const PhraseNote& n : ParsePhrase(text)) {
            const int row = from + n.row;
            if (n.midi < 0) {
                s_.Cut(channel, row);
                events.push_back({row, -1, 0});
                continue;
            }
            s_.Note(channel, row, n.midi + transpose, instrument, volume);
            events.push_back({row, n.midi + transpose, volume});
            if (n.length >= 6)
                for (int r = row + 3; r < row + n.length; ++r) s_.Effect(channel, r, 'U', 0x43);
        }
        return events;
    }

    // The tracker echo: the line again three rows (a dotted eighth) later,
    // softer, on the other side. What would fall past the song's end is left out.
    void Echo(const std::vector<Event>& events, int instrument, int percent) {
        for (const Event& e : events) {
            const int row = e.row + 3;
            if (row >= s_.rows()) continue;
            if (e.midi < 0) s_.Cut(kEchoCh, row);
            else s_.Note(kEchoCh, row, e.midi, instrument, std::max(1, e.volume * percent / 100));
        }
    }

    void Lead(int from, const char* text, int volume, int echoPercent = 36) {
        Echo(Phrase(kLeadCh, from, text, kLead, volume), kLead, echoPercent);
    }

    void ChipLine(int from, const char* text, int volume, bool echo) {
        const std::vector<Event> events = Phrase(kChipCh, from, text, kChip, volume, -12);
        if (echo) Echo(events, kChip, 40);
    }

private:
    Score s_;
};

void Logos(Arranger& a) {
    // Logo 1, also where the song comes back to: a bang, then pad and a soft
    // arpeggio; at row 32 the beat and the bass come in.
    int b = Arranger::At(0, 0);
    Score& s = a.score();
    s.Effect(kSpeedCh, b, 'A', kSpeed);
    s.Effect(kTempoCh, b, 'T', kTempo);
    for (int ch : {kLeadCh, kEchoCh, kChipCh, kBassCh}) s.Cut(ch, b);  // what the end left ringing
    a.Crash(b, 40);
    s.Note(kKickCh, b, kDrumNote, kKick, 56);
    a.Pad(b, b + 32, 26);
    a.Arpeggio(b, b + 32, 2, 16);
    a.HiHats(b + 16, b + 32, Hats::kOffbeat);
    a.SnareRoll(b + 28, b + 32, 20, 44);
    a.Crash(b + 32, 48);
    a.Kicks(b + 32, b + 64, 56);
    a.Bass(b + 32, b + 64, BassStyle::kLong, 44);
    a.Pad(b + 32, b + 64, 32);
    a.Arpeggio(b + 32, b + 64, 1, 16);
    a.HiHats(b + 32, b + 60, Hats::kSixteenths);
    a.TomFill(b + 60, b + 64);

    // Logo 2: kick and offbeat bass; the snare and open hats from row 32.
    b = Arranger::At(1, 0);
    a.Crash(b, 36);
    a.Kicks(b, b + 64, 56);
    a.Bass(b, b + 64, BassStyle::kOffbeat, 46);
    a.Pad(b, b + 64, 30);
    a.Arpeggio(b, b + 64, 1, 15);
    a.HiHats(b, b + 32, Hats::kSixteenths);
    a.SnareRoll(b + 28, b + 32, 24, 48);
    a.Crash(b + 32, 48);
    a.Backbeat(b + 32, b + 56, 48);
    a.HiHats(b + 32, b + 64, Hats::kOpen);
    a.SnareRoll(b + 56, b + 64, 24, 52);

    // Logo 3: the full groove; at row 32 the chip hints at the hook.
    b = Arranger::At(2, 0);
    a.Crash(b, 36);
    a.Kicks(b, b + 64, 56);
    a.Bass(b, b + 64, BassStyle::kRolling, 44);
    a.Pad(b, b + 64, 22, true);
    a.Arpeggio(b, b + 64, 1, 16);
    a.Backbeat(b, b + 60, 50);
    a.HiHats(b, b + 64, Hats::kSixteenths);
    a.Crash(b + 32, 48);
    a.ChipLine(b + 32, kTeaser, 22, true);
    a.SnareRoll(b + 60, b + 64, 28, 52);

    // Logo 4: the hook's first and last bars on the chip.
    b = Arranger::At(3, 0);
    a.Crash(b, 36);
    a.Kicks(b, b + 64, 56);
    a.Bass(b, b + 64, BassStyle::kRolling, 44);
    a.Pad(b, b + 64, 22, true);
    a.Arpeggio(b, b + 64, 1, 13);
    a.Backbeat(b, b + 28, 50);
    a.SnareRoll(b + 28, b + 32, 28, 50);
    a.Backbeat(b + 32, b + 60, 50);
    a.HiHats(b, b + 64, Hats::kSixteenths);
    a.ChipLine(b, kHookStart, 22, true);
    a.Crash(b + 32, 48);
    a.ChipLine(b + 32, kHookEnd, 22, true);
    a.TomFill(b + 60, b + 64);

    // Logo 5: half time with the chip arpeggio, then at row 32 everything
    // with claps, into a fill.
    b = Arranger::At(4, 0);
    a.Crash(b, 36);
    a.HalfTime(b, b + 32);
    a.HiHats(b, b + 32, Hats::kOffbeat);
    a.Bass(b, b + 32, BassStyle::kLong, 46);
    a.Pad(b, b + 32, 36);
    a.ChipArpeggio(b, b + 32, 24);
    a.SnareRoll(b + 28, b + 32, 24, 50);
    a.Crash(b + 32, 50);
    a.Kicks(b + 32, b + 64, 56);
    a.Bass(b + 32, b + 64, BassStyle::kRolling, 44);
    a.Pad(b + 32, b + 64, 30, true);
    a.Backbeat(b + 32, b + 56, 50, 36);
    a.HiHats(b + 32, b + 64, Hats::kOpen);
    a.Arpeggio(b + 32, b + 64, 1, 16);
    a.SnareRoll(b + 56, b + 64, 24, 56);
    a.TomFill(b + 56, b + 64);
}

// The title: a build-up on a steady kick (the picture pulses with it), the
// snare going from backbeat to eighths, sixteenths and a buzz, and a breath
// before the drop.
void Title(Arranger& a) {
    const int b = Arranger::At(kTitleOrder, 0);
    Score& s = a.score();
    a.Crash(b, 44);
    a.Kicks(b, b + 60, 58);
    a.Backbeat(b, b + 16, 40);
    for (int r = b + 16; r < b + 32; r += 2) s.Note(kSnareCh, r, kDrumNote, kSnare, 32 + (r - b - 16));
    a.SnareRoll(b + 32, b + 48, 36, 50);
    a.SnareRoll(b + 48, b + 56, 46, 54);
    a.SnareBuzz(b + 56, b + 60, 54);
    for (int bar = 0; bar < 4; ++bar) a.Pad(b + 16 * bar, b + 16 * bar + (bar == 3 ? 12 : 16), 26 + 3 * bar);
    a.CutPad(b + 60);
    a.Bass(b, b + 60, BassStyle::kOffbeat, 44);
    s.Cut(kBassCh, b + 60);
    a.HiHats(b + 16, b + 60, Hats::kSixteenths);
    a.Arpeggio(b + 32, b + 60, 1, 15);
    a.Riser(b + 32, 30);
}

// Drums, bass and pumping pad of the main part; the last bar is left to the caller's fill.
void Groove(Arranger& a, int order, int fillRow, int clapVolume) {
    const int b = Arranger::At(order, 0);
    a.Kicks(b, b + 64, 62);
    a.Backbeat(b, b + fillRow, 50, clapVolume);
    a.HiHats(b, b + 64, Hats::kOpen);
    a.Bass(b, b + 64, BassStyle::kRolling, 50);
    a.Pad(b, b + 64, 28, true);
}

void Main(Arranger& a) {
    Score& s = a.score();
    int o = kMainFirstOrder;

    // The drop: the hook on the lead.
    a.Crash(Arranger::At(o, 0), 52);
    Groove(a, o, 62, 0);
    a.SnareRoll(Arranger::At(o, 62), Arranger::At(o, 64), 34, 46);
    a.Lead(Arranger::At(o, 0), kHookVerse, 48);
    ++o;
    Groove(a, o, 56, 0);
    a.SnareRoll(Arranger::At(o, 56), Arranger::At(o, 64), 24, 52);
    a.Lead(Arranger::At(o, 0), kHookTurn, 48);
    ++o;

    // The answer, with the arpeggio.
    a.Crash(Arranger::At(o, 0), 48);
    Groove(a, o, 62, 0);
    a.SnareRoll(Arranger::At(o, 62), Arranger::At(o, 64), 34, 46);
    a.Arpeggio(Arranger::At(o, 0), Arranger::At(o, 64), 1, 14);
    a.Lead(Arranger::At(o, 0), kAnswerVerse, 48);
    ++o;
    {
        // The beat stops for a tom fill over the dominant, into the breakdown.
        const int b = Arranger::At(o, 0);
        a.Kicks(b, b + 56, 62);
        a.Backbeat(b, b + 56, 50);
        a.HiHats(b, b + 56, Hats::kOpen);
        a.Bass(b, b + 56, BassStyle::kRolling, 50);
        a.Bass(b + 56, b + 64, BassStyle::kLong, 46);
        a.Pad(b, b + 56, 28, true);
        a.Pad(b + 56, b + 64, 34);
        a.Arpeggio(b, b + 64, 1, 14);
        a.SnareRoll(b + 56, b + 64, 20, 44);
        a.TomFill(b + 56, b + 64);
        a.Lead(b, kAnswerTurn, 48);
    }
    ++o;

    {
        // Breakdown: no beat; pad, held bass, the chip arpeggio and a climbing line.
        const int b = Arranger::At(o, 0);
        a.Crash(b, 40);
        a.Pad(b, b + 96, 32);
        a.Bass(b, b + 96, BassStyle::kLong, 38);
        a.ChipArpeggio(b, b + 96, 20);
        a.HiHats(b + 32, b + 96, Hats::kOffbeat);
        a.Lead(b, kBreakdownLine, 38, 45);
        a.Lead(b + 64, kRiseLine, 40, 45);
        // ...and the build back: kick, a snare speeding up, the riser, the bass pulsing.
        const int build = b + 96;
        a.Kicks(build, build + 28, 58);
        for (int r = build; r < build + 16; r += 2) s.Note(kSnareCh, r, kDrumNote, kSnare, 30 + (r - build));
        a.SnareRoll(build + 16, build + 24, 44, 54);
        a.SnareBuzz(build + 24, build + 28, 54);
        a.Pad(build, build + 28, 30);
        a.CutPad(build + 28);
        a.Bass(build, build + 28, BassStyle::kOffbeat, 46);
        s.Cut(kBassCh, build + 28);
        a.HiHats(build, build + 28, Hats::kSixteenths);
        a.Riser(build, 30);
    }
    o += 2;

    // The climax: claps, the chip doubling the lead an octave down.
    for (int i = 0; i < 4; ++i, ++o) {
        const int b = Arranger::At(o, 0);
        const bool verse = i % 2 == 0, last = i == 3;
        const char* line = i < 2 ? (verse ? kHookVerse : kHookTurn) : (verse ? kAnswerVerse : kAnswerTurn);
        if (verse) a.Crash(b, 54);
        a.Lead(b, line, 50);
        a.Phrase(kChipCh, b, line, kChip, 16, -12);
        if (i >= 2) a.Arpeggio(b, b + 64, 1, 14);
        if (!last) {
            Groove(a, o, verse ? 62 : 56, 36);
            if (verse) a.SnareRoll(b + 62, b + 64, 34, 46);
            else a.SnareRoll(b + 56, b + 64, 24, 52);
            continue;
        }
        // The end: a long fill over the dominant that lands on the first logo.
        a.Kicks(b, b + 56, 62);
        a.Backbeat(b, b + 48, 50, 36);
        a.HiHats(b, b + 56, Hats::kOpen);
        a.Bass(b, b + 56, BassStyle::kRolling, 50);
        a.Bass(b + 56, b + 64, BassStyle::kLong, 48);
        a.Pad(b, b + 56, 28, true);
        a.Pad(b + 56, b + 64, 36);
        a.SnareRoll(b + 48, b + 64, 24, 60);
        a.TomFill(b + 56, b + 64);
    }
}

}  // namespace

S3mSong KestrelSong() {
    Arranger a;
    Logos(a);
    Title(a);
    Main(a);

    S3mSong song;
    song.name = "Kestrel'98 invitation";
    song.speed = kSpeed;
    song.tempo = kTempo;
    // Louder than ST3's usual 0xB0: the loudest moment (the buzz roll in the
    // second build) then peaks near -2 dBFS in libopenmpt, whatever its
    // interpolation, and the main part a dB or so below.
    song.masterVolume = 0xC6;
    song.channels = kChannels;
    song.pans.assign(std::begin(kPans), std::end(kPans));
    song.patterns = a.score().Patterns();
    for (int o = 0; o < kOrders; ++o) song.orders.push_back(uint8_t(o));
    song.orders.push_back(testing_support::kS3mEndOrder);
    song.samples = {Kick(), Snare(), Clap(), ClosedHat(), OpenHat(), Crash(), Tom(), compose::Riser(33),
                    Bass(), Pad(), Lead(), Pluck(), Chip()};
    return song;
}

std::vector<uint8_t> ComposeKestrel() { return testing_support::WriteS3m(KestrelSong()); }

}  // namespace compose
