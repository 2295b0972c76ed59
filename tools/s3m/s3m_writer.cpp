/*
 * Builds an S3M module image in memory from an S3mSong, writes bytes to a file, and makes a small
 * generated song for tests. WriteS3m first checks the song's limits. It then lays out the
 * 0x60-byte header with the order list, the instrument and pattern parapointer tables and the pan
 * table. After that it appends sample headers, packed patterns and sample data, and pads each
 * block to 16 bytes so a parapointer can address it. Sample headers are reserved before the
 * patterns and filled in last, once the place of their data is known. Every invalid input throws
 * std::invalid_argument through Fail.
 */
#include "s3m/s3m_writer.h"

#include <algorithm>
#include <fstream>
#include <stdexcept>

namespace testing_support {
namespace {

constexpr size_t kHeaderSize = 0x60;
constexpr size_t kSampleHeaderSize = 80;
// Every pattern is written with 64 rows; rows past the pattern's own list are packed empty.
constexpr int kRows = 64;

void Fail(const std::string& why) { throw std::invalid_argument("S3M writer: " + why); }

// Little-endian, low byte first; only the low 16 bits of v are kept, so 0x1320 becomes 0x20, 0x13.
void Put16(std::vector<uint8_t>& out, size_t at, uint32_t v) {
    out[at] = uint8_t(v);
    out[at + 1] = uint8_t(v >> 8);
}

void Put32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
    Put16(out, at, v & 0xFFFF);
    Put16(out, at + 2, v >> 16);
}

void PutText(std::vector<uint8_t>& out, size_t at, const std::string& text, size_t field) {
    // One byte is kept for the terminating NUL that readers expect.
    if (text.size() >= field) Fail("name too long: " + text);
    // The bytes after the text are left as they are; every call here writes into freshly zeroed
    // space, so names end in zeros.
    std::copy(text.begin(), text.end(), out.begin() + at);
}

// Pads with zero bytes up to the next multiple of 16, for example 0x61 to 0x70; an aligned size is
// unchanged.
void AlignTo16(std::vector<uint8_t>& out) { out.resize((out.size() + 15) & ~size_t(15)); }

// Every parapointer is 16 bits (sample data has 24, but libxmp reads only 16),
// so nothing may start at or beyond 1 MiB.
uint16_t Parapointer(size_t offset) {
    if (offset % 16 != 0) Fail("block not 16-byte aligned");
    // The last offset that still fits is 0xFFFF × 16 = 0xFFFF0.
    if (offset / 16 > 0xFFFF) Fail("module too large for parapointers");
    return uint16_t(offset / 16);
}

std::vector<uint8_t> PackPattern(const S3mPattern& pattern, const S3mSong& song) {
    if (pattern.rows.size() > kRows) Fail("pattern with more than 64 rows");
    // The first two bytes hold the packed length, those two included, and are filled in after all
    // rows.
    std::vector<uint8_t> packed(2);
    for (int r = 0; r < kRows; ++r) {
        if (r < int(pattern.rows.size())) {
            // One bit per channel; channels are below song.channels, which WriteS3m has already
            // limited to 16.
            uint32_t seen = 0;
            for (const S3mCell& cell : pattern.rows[r]) {
                if (cell.channel >= song.channels) Fail("cell on a channel the song does not have");
                if (seen & (1u << cell.channel)) Fail("two cells for one channel in a row");
                seen |= 1u << cell.channel;
                if (cell.command != 0 && (cell.command < 'A' || cell.command > 'Z'))
                    Fail("command is not a letter A..Z");
                if (cell.volume < -1 || cell.volume > 64) Fail("volume outside 0..64");
                // Instruments count from 1 and 0 means none, so a value equal to the sample count
                // names the last sample.
                if (cell.instrument > song.samples.size()) Fail("instrument beyond the sample list");

                // The lead byte carries the channel in its low bits, plus 0x20 for note and
                // instrument, 0x40 for volume (-1 means none) and 0x80 for a command.
                uint8_t what = cell.channel;
                if (cell.note != kS3mNoNote || cell.instrument != 0) what |= 0x20;
                if (cell.volume >= 0) what |= 0x40;
                if (cell.command != 0) what |= 0x80;
                // A bare channel byte would read as the row terminator for
                // channel 0 and as garbage elsewhere: empty cells are left out.
                if (what == cell.channel) continue;
                packed.push_back(what);
                if (what & 0x20) {
                    packed.push_back(cell.note);
                    packed.push_back(cell.instrument);
                }
                if (what & 0x40) packed.push_back(uint8_t(cell.volume));
                if (what & 0x80) {
                    // Commands are stored as 1..26: 'A' becomes 1 and 'T' becomes 20.
                    packed.push_back(uint8_t(cell.command - 'A' + 1));
                    packed.push_back(cell.info);
                }
            }
        }
        // Every row ends with a 0 byte, so a wholly empty pattern packs to 2 + 64 = 66 bytes.
        packed.push_back(0);
    }
    Put16(packed, 0, uint32_t(packed.size()));
    return packed;
}

}  // namespace

std::vector<uint8_t> WriteS3m(const S3mSong& song) {
    std::vector<uint8_t> orders = song.orders;
    // An odd order list gets an end marker so that the count is even; the 254 limit applies after
    // this padding.
    if (orders.size() % 2) orders.push_back(kS3mEndOrder);
    if (orders.size() > 254) Fail("more than 254 orders");
    if (song.samples.size() > 99) Fail("more than 99 samples");
    if (song.patterns.size() > 100) Fail("more than 100 patterns");
    if (song.channels < 1 || song.channels > 16) Fail("channel count outside 1..16");
    // The top bit is masked off for the check but kept in the byte written at 0x33.
    if ((song.masterVolume & 0x7F) < 16) Fail("master volume below 16");
    if (!song.pans.empty() && song.pans.size() != size_t(song.channels)) Fail("pan list does not match the channels");
    for (uint8_t pan : song.pans)
        if (pan > 15) Fail("pan outside 0..15");
    for (uint8_t o : orders)
        if (o < kS3mSkipOrder && o >= song.patterns.size()) Fail("order names a missing pattern");

    const size_t insNum = song.samples.size(), patNum = song.patterns.size();
    // The 32 trailing bytes are the pan table, one per channel slot.
    std::vector<uint8_t> out(kHeaderSize + orders.size() + 2 * insNum + 2 * patNum + 32);
    PutText(out, 0x00, song.name, 28);
    out[0x1C] = 0x1A;
    out[0x1D] = 16;
    Put16(out, 0x20, uint32_t(orders.size()));
    Put16(out, 0x22, uint32_t(insNum));
    Put16(out, 0x24, uint32_t(patNum));
    Put16(out, 0x28, 0x1320);  // ST3.20: 0x1300 would force fast volume slides
    Put16(out, 0x2A, 2);       // unsigned samples
    std::copy_n("SCRM", 4, out.begin() + 0x2C);
    out[0x30] = 64;
    out[0x31] = song.speed;
    out[0x32] = song.tempo;
    out[0x33] = song.masterVolume;
    out[0x34] = 16;  // with the GUS address below, makes libopenmpt treat it as genuine ST3
    // The value 0xFC at 0x35 tells players to read the pan table.
    out[0x35] = 0xFC;
    // Channels alternate left and right, the way ST3 lays out a MOD.
    for (int c = 0; c < 32; ++c) {
        bool used = c < song.channels;
        // Even channels go to 0..7 and odd ones to 8..15, so channels 0, 1, 2 and 3 get 0, 8, 1
        // and 9; unused slots get 0xFF.
        out[0x40 + c] = used ? uint8_t(c % 2 ? 8 + c / 2 : c / 2) : 0xFF;
    }
    std::copy(orders.begin(), orders.end(), out.begin() + kHeaderSize);
    const size_t insPointers = kHeaderSize + orders.size();
    const size_t patPointers = insPointers + 2 * insNum;
    const size_t panTable = patPointers + 2 * patNum;
    // Without the "pan set" bit players fall back to different defaults.
    for (int c = 0; c < song.channels; ++c)
        out[panTable + c] = uint8_t(0x20 | (song.pans.empty() ? (c % 2 ? 0x0C : 0x03) : song.pans[c]));
    AlignTo16(out);

    std::vector<size_t> sampleHeaders;
    for (size_t i = 0; i < insNum; ++i) {
        // The positions of the headers are kept so their fields can be filled in after the
        // patterns are placed.
        sampleHeaders.push_back(out.size());
        Put16(out, insPointers + 2 * i, Parapointer(out.size()));
        out.resize(out.size() + kSampleHeaderSize);
    }

    for (size_t i = 0; i < patNum; ++i) {
        std::vector<uint8_t> packed = PackPattern(song.patterns[i], song);
        Put16(out, patPointers + 2 * i, Parapointer(out.size()));
        out.insert(out.end(), packed.begin(), packed.end());
        AlignTo16(out);
    }

    for (size_t i = 0; i < insNum; ++i) {
        const S3mSample& s = song.samples[i];
        const size_t h = sampleHeaders[i];
        if (s.volume > 64) Fail("sample volume above 64");
        if (s.c2spd > 0xFFFF) Fail("C2SPD above 65535");
        // loopEnd may equal the sample length, but loopBegin must lie below it.
        if (s.loop && (s.loopBegin >= s.loopEnd || s.loopEnd > s.data.size()))
            Fail("sample loop outside the sample");
        // An empty sample is marked type 0 and gets no data pointer or length.
        out[h + 0x00] = s.data.empty() ? 0 : 1;
        PutText(out, h + 0x30, s.name, 28);
        out[h + 0x1C] = s.volume;
        out[h + 0x1F] = s.loop ? 1 : 0;
        Put32(out, h + 0x20, s.c2spd);
        Put16(out, h + 0x28, 1);
        std::copy_n("SCRS", 4, out.begin() + h + 0x4C);
        if (s.data.empty()) continue;
        // Only the low 16 bits at 0x0E are written; byte 0x0D, the top of the 24-bit pointer,
        // stays zero.
        Put16(out, h + 0x0E, Parapointer(out.size()));
        Put32(out, h + 0x10, uint32_t(s.data.size()));
        if (s.loop) {
            Put32(out, h + 0x14, s.loopBegin);
            Put32(out, h + 0x18, s.loopEnd);
        }
        out.insert(out.end(), s.data.begin(), s.data.end());
        AlignTo16(out);
    }
    return out;
}

S3mSong TestSong(std::vector<uint8_t> orders, int patternCount, uint8_t speed, uint8_t tempo) {
    S3mSong song;
    song.name = "kestrel test song";
    song.speed = speed;
    song.tempo = tempo;
    song.orders = std::move(orders);

    // 32 frames a period: C-4 at 8363 Hz sounds at about 261 Hz. The edges are
    // softened by one step so the square does not click so harshly.
    S3mSample square;
    square.name = "square";
    // Samples are unsigned, so 0x80 is the midpoint: 16 high steps at 0xC0, then 16 low steps at
    // 0x40, each starting at the midpoint.
    for (int i = 0; i < 32; ++i) square.data.push_back(i == 0 || i == 16 ? 0x80 : i < 16 ? 0xC0 : 0x40);
    square.loop = true;
    // The loop runs over the whole 32-byte sample, from 0 to 32.
    square.loopEnd = uint32_t(square.data.size());
    song.samples.push_back(square);

    static constexpr int kScale[] = {0, 2, 4, 5, 7, 9, 11};
    for (int p = 0; p < patternCount; ++p) {
        S3mPattern pattern;
        pattern.rows.resize(kRows);
        for (int r = 0; r < kRows; ++r) {
            // step ranges over 0..8; steps 7 and 8 move up one octave with scale degrees 0 and 2,
            // and the pattern number shifts the melody by up to two degrees.
            int step = r % 7 + p % 3;
            pattern.rows[r].push_back({.channel = 0,
                                       .note = S3mNote(4 + step / 7, kScale[step % 7]),
                                       .instrument = 1,
                                       .volume = r % 4 == 0 ? 64 : 40});
        }
        song.patterns.push_back(pattern);
    }
    return song;
}

bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    if (!file) return false;
    file.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    // Returns false if the file cannot be opened or if the write or the flush fails.
    return bool(file.flush());
}

}  // namespace testing_support
