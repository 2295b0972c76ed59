// The test modules and the libxmp timeline are what the sound system's tests
// stand on, so they are checked here against both independent players.
#include <gtest/gtest.h>
#include <xmp.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <libopenmpt/libopenmpt.hpp>
#include <memory>
#include <stdexcept>

#include "s3m/s3m_writer.h"
#include "support/xmp_timeline.h"

namespace {

using namespace testing_support;

// A module loaded in libxmp, for looking at what it read.
class XmpModule {
public:
    // Makes a fresh libxmp context for each module. loaded_ stays false when
    // xmp_load_module_from_memory returns nonzero, and info_ is filled only after a load succeeds.
    explicit XmpModule(const std::vector<uint8_t>& bytes) : ctx_(xmp_create_context(), xmp_free_context) {
        loaded_ = xmp_load_module_from_memory(ctx_.get(), bytes.data(), long(bytes.size())) == 0;
        if (loaded_) xmp_get_module_info(ctx_.get(), &info_);
    }
    // The destructor body runs before ctx_ is destroyed, so the module is released while its
    // context still exists. The release happens only when a load succeeded.
    ~XmpModule() {
        if (loaded_) xmp_release_module(ctx_.get());
    }
    bool loaded() const { return loaded_; }
    // Dereferences info_.mod, which is set only by a successful load. The tests therefore
    // ASSERT_TRUE(loaded()) before calling it.
    const xmp_module& mod() const { return *info_.mod; }

private:
    // In libxmp, xmp_context is a pointer to char, which is why the unique_ptr holds char and
    // takes xmp_free_context as its deleter.
    std::unique_ptr<char, void (*)(xmp_context)> ctx_;
    bool loaded_ = false;
    xmp_module_info info_{};
};

// Pattern 0 plays at speed 6, tempo 125. Pattern 1 drops to speed 3 on row 0 and raises tempo to
// 150 on row 32, giving two timing changes inside one song.
S3mSong SpeedAndTempoSong() {
    // The song sets speed and tempo again on its first row because neither is
    // reset when it starts over.
    S3mSong s = TestSong({0, 1, 255}, 2);
    s.patterns[0].rows[0].push_back({.channel = 1, .command = 'A', .info = 6});
    s.patterns[0].rows[0].push_back({.channel = 2, .command = 'T', .info = 125});
    s.patterns[1].rows[0].push_back({.channel = 1, .command = 'A', .info = 3});
    s.patterns[1].rows[32].push_back({.channel = 2, .command = 'T', .info = 150});
    return s;
}

// Row 15 of pattern 0 breaks to row 32 of the next pattern. The song plays rows 0 to 15, then rows
// 32 to 63 of pattern 1: 48 rows in all.
S3mSong BreakSong() {
    S3mSong s = TestSong({0, 1, 255}, 2);
    s.patterns[0].rows[15].push_back({.channel = 1, .command = 'C', .info = 0x32});  // BCD: row 32
    return s;
}

TEST(S3mFixture, WrittenSongsLoadInBothPlayersAndLastAsTheTimingFormulaSays) {
    constexpr int kRate = 48000;  // tempo 125: 960 frames a tick, 5760 a row at speed 6
    // frames is the whole song length in sample frames at kRate. Each landmark names a position
    // and row together with the frame it must start on.
    struct Case {
        const char* name;
        S3mSong song;
        uint64_t frames;
        std::vector<XmpRowStart> landmarks;
    };
    // In the skip case, 254 is the "+++" entry and adds no rows, so position 3 holds pattern 2. It
    // starts at 128 * 5760 = 737280 frames, and its last row at 191 * 5760. In the break case,
    // position 1 begins at its row 32, right after row 15.
    const Case cases[] = {
        {"skip entry", TestSong({0, 1, 254, 2, 255}, 3), 3 * 64 * 5760,
         {{64 * 5760, 1, 0}, {128 * 5760, 3, 0}, {191 * 5760, 3, 63}}},
        // Pattern 1 at speed 3: 32 rows of 3 ticks at 960, then 32 at tempo 150 (800).
        {"speed and tempo", SpeedAndTempoSong(), 64 * 5760 + 32 * 3 * 960 + 32 * 3 * 800,
         {{64 * 5760, 1, 0}, {64 * 5760 + 2880, 1, 1}, {64 * 5760 + 32 * 2880, 1, 32},
          {64 * 5760 + 32 * 2880 + 2400, 1, 33}}},
        {"pattern break", BreakSong(), (16 + 32) * 5760, {{15 * 5760, 0, 15}, {16 * 5760, 1, 32}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> bytes = WriteS3m(c.song);
        // The written order list is expected padded with a 255 to an even length. The five-entry
        // skip list is therefore compared as six entries.
        std::vector<uint8_t> orders = c.song.orders;
        if (orders.size() % 2) orders.push_back(255);

        std::unique_ptr<openmpt::module> mpt;
        // ASSERT rather than EXPECT, because a throw leaves mpt null and every later line
        // dereferences it.
        ASSERT_NO_THROW(mpt = std::make_unique<openmpt::module>(bytes));
        EXPECT_EQ(mpt->get_metadata("tracker"), "Scream Tracker 3.20 (SB)");
        EXPECT_EQ(mpt->get_num_subsongs(), 1);
        EXPECT_EQ(mpt->get_num_patterns(), int(c.song.patterns.size()));
        // libopenmpt's computed duration must match frames / 48000 within a microsecond. For the
        // break case that is 276480 / 48000 = 5.76 s.
        EXPECT_NEAR(mpt->get_duration_seconds(), double(c.frames) / kRate, 1e-6);

        XmpModule xmp(bytes);
        ASSERT_TRUE(xmp.loaded());
        EXPECT_EQ(std::vector<uint8_t>(xmp.mod().xxo, xmp.mod().xxo + xmp.mod().len), orders);
        EXPECT_EQ(xmp.mod().pat, int(c.song.patterns.size()));

        // The timeline gives the frame on which each position and row starts as libxmp plays it.
        // It is empty when the bytes cannot be played, as the third test checks.
        std::optional<XmpTimeline> timeline = XmpRowTimeline(bytes, kRate);
        ASSERT_TRUE(timeline);
        // looped is true when rendering ended because the song started over rather than at a frame
        // limit. Under a limit the third test sees it false.
        EXPECT_TRUE(timeline->looped);
        EXPECT_EQ(timeline->framesRendered, c.frames);
        for (const XmpRowStart& mark : c.landmarks) {
            // Takes the first timeline entry with the landmark's position and row. ASSERT_NE stops
            // the case before at is dereferenced if there is none.
            auto at = std::find_if(timeline->rows.begin(), timeline->rows.end(), [&](const XmpRowStart& r) {
                return r.position == mark.position && r.row == mark.row;
            });
            ASSERT_NE(at, timeline->rows.end()) << "position " << mark.position << " row " << mark.row;
            EXPECT_EQ(at->sampleFrame, mark.sampleFrame) << "position " << mark.position << " row " << mark.row;
        }
    }
}

TEST(S3mFixture, XmpRowsStartAtWholeRowsOfTicks) {
    struct Case {
        int rate;
        uint8_t speed, tempo;
        uint64_t framesPerTick;  // 2.5 / tempo seconds, cut to whole frames
    };
    // The last two cases do not divide evenly: 2.5 / 127 * 48000 = 944.88 and 2.5 / 33 * 11025 =
    // 835.2, and both are cut down.
    const Case cases[] = {{48000, 6, 125, 960}, {44100, 6, 125, 882}, {48000, 3, 150, 800},
                          {22050, 4, 125, 441}, {48000, 6, 127, 944}, {11025, 2, 33, 835}};
    const int positions[] = {0, 1, 3};  // the "+++" entry keeps its index
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, speed " << int(c.speed) << ", tempo " << int(c.tempo));
        std::optional<XmpTimeline> timeline =
            XmpRowTimeline(WriteS3m(TestSong({0, 1, 254, 2, 255}, 3, c.speed, c.tempo)), c.rate);
        ASSERT_TRUE(timeline);
        // A row is speed whole ticks. At tempo 127 and speed 6, rows are 6 * 944 = 5664 frames
        // apart, not 6 * 944.88 = 5669.3, so rows never drift from whole ticks.
        const uint64_t row = c.speed * c.framesPerTick;
        // Three patterns of 64 rows; the skip entry contributes none.
        ASSERT_EQ(timeline->rows.size(), 192u);
        for (size_t i = 0; i < 192; ++i) {
            const XmpRowStart& r = timeline->rows[i];
            ASSERT_EQ(r.sampleFrame, i * row) << "entry " << i;
            // i / 64 picks the pattern. Entries 128 to 191 report position 3, because position 2
            // is the skip entry.
            ASSERT_EQ(r.position, positions[i / 64]) << "entry " << i;
            ASSERT_EQ(r.row, int(i % 64)) << "entry " << i;
        }
        EXPECT_TRUE(timeline->looped);
        EXPECT_EQ(timeline->framesRendered, 192 * row);
    }
}

TEST(S3mFixture, XmpTimelineStopsAtTheFrameLimitAndRefusesWhatItCannotPlay) {
    const std::vector<uint8_t> bytes = WriteS3m(TestSong({0, 255}, 1));
    // 3 * 5760 = 17280 frames is exactly three rows at speed 6 and tempo 125. Rendering therefore
    // stops before the one-pattern song can loop.
    std::optional<XmpTimeline> cut = XmpRowTimeline(bytes, 48000, 3 * 5760);
    ASSERT_TRUE(cut);
    EXPECT_FALSE(cut->looped);
    EXPECT_EQ(cut->framesRendered, 3u * 5760);
    EXPECT_EQ(cut->rows.size(), 3u);

    // Four arbitrary bytes are not a module, and a 1000 Hz rate is refused too. Both must give an
    // empty optional rather than a partial timeline.
    EXPECT_FALSE(XmpRowTimeline({1, 2, 3, 4}, 48000));
    EXPECT_FALSE(XmpRowTimeline(bytes, 1000));
}

TEST(S3mWriter, CellsAndSamplesReadBackAsWritten) {
    S3mSong song = TestSong({0, 255}, 1);
    song.name = "readback";
    // Five channels, so channel 4 can hold a cell. TestSong alone lacks that channel, as the
    // refusal test shows.
    song.channels = 5;
    // A second sample with no data. Row 2's instrument 2 refers to it, and libxmp must load it
    // with length 0.
    song.samples.push_back({.name = "empty slot"});
    S3mSample& sample = song.samples[0];
    // Unsigned 8-bit values across the range, so the sign flip in libxmp's copy is checked at
    // 0x00, 0x80 and 0xFF.
    sample.data = {0x00, 0x40, 0x80, 0xC0, 0xFF, 0x80, 0x80, 0x80};
    sample.loopBegin = 2;
    sample.loopEnd = 7;
    sample.volume = 50;
    auto& rows = song.patterns[0].rows;
    // Only three rows are filled; the expected cell for row 3 shows the remaining rows read back
    // empty.
    rows.resize(3);
    // An empty channel-0 cell first: written as a bare byte it would end row 0
    // and shift everything after it.
    rows[0] = {{.channel = 0}, {.channel = 4, .volume = 0}, {.channel = 2, .command = 'A', .info = 3}};
    // Cells within a row are listed out of channel order; the expected strings show each lands by
    // its channel number.
    rows[1] = {{.channel = 3, .instrument = 1},
               {.channel = 1, .note = S3mNote(7, 11), .instrument = 1, .volume = 64, .command = 'T', .info = 0x20},
               {.channel = 0, .note = kS3mNoteCut}};
    rows[2] = {{.channel = 0, .note = S3mNote(0, 0), .instrument = 2, .command = 'Z', .info = 0xFF}};
    const std::vector<uint8_t> bytes = WriteS3m(song);

    openmpt::module mpt(bytes);
    // libopenmpt names octaves one higher than ST3 and shows volumes in hex.
    struct Expected {
        int row, channel;
        const char* cell;
    };
    // Each string is note, instrument, volume and command for one cell. v00 shows that an explicit
    // volume 0 is written, unlike an absent volume.
    const Expected cells[] = {
        {0, 0, "... .. .. ..."}, {0, 2, "... .. .. A03"}, {0, 4, "... ..v00 ..."},
        {1, 0, "^^^ .. .. ..."}, {1, 1, "B-8 01v40 T20"}, {1, 3, "... 01 .. ..."},
        {2, 0, "C-1 02 .. ZFF"}, {3, 0, "... .. .. ..."},
    };
    for (const Expected& e : cells)
        EXPECT_EQ(mpt.format_pattern_row_channel(0, e.row, e.channel), e.cell) << "row " << e.row << " channel " << e.channel;
    EXPECT_EQ(mpt.get_metadata("title"), "readback");
    // The first name is the one TestSong gives its sample.
    EXPECT_EQ(mpt.get_sample_names(), (std::vector<std::string>{"square", "empty slot"}));
    EXPECT_EQ(mpt.get_num_channels(), 5);

    XmpModule xmp(bytes);
    ASSERT_TRUE(xmp.loaded());
    ASSERT_EQ(xmp.mod().smp, 2);
    const xmp_sample& s = xmp.mod().xxs[0];
    EXPECT_EQ(s.len, 8);
    EXPECT_EQ(s.lps, 2);
    EXPECT_EQ(s.lpe, 7);
    EXPECT_TRUE(s.flg & XMP_SAMPLE_LOOP);
    EXPECT_EQ(xmp.mod().xxi[0].sub[0].vol, 50);
    ASSERT_NE(s.data, nullptr);  // libxmp leaves it out when the data pointer is past the end
    // libxmp keeps 8-bit samples signed.
    for (size_t i = 0; i < sample.data.size(); ++i)
        EXPECT_EQ(uint8_t(s.data[i] ^ 0x80), sample.data[i]) << "sample frame " << i;
    EXPECT_EQ(xmp.mod().xxs[1].len, 0);

    // Players agree on stereo placement only with "pan set" on every used
    // channel; nothing reports that flag back, so it is read from the file.
    const size_t panTable = 0x60 + 2 + 2 * 2 + 2 * 1;
    // Bit 0x20 must be set for channels 0 to 4 and clear for the other 27 of the 32 entries.
    for (int c = 0; c < 32; ++c)
        EXPECT_EQ(bytes[panTable + c] & 0x20, c < 5 ? 0x20 : 0) << "channel " << c;
}

TEST(S3mWriter, TestSongIsAudible) {
    openmpt::module mpt(WriteS3m(TestSong({0, 255}, 1)));
    std::vector<float> mono(48000);
    // Renders one second at 48000 Hz into the mono buffer. All 48000 frames must come back before
    // the peak is measured.
    ASSERT_EQ(mpt.read(48000, mono.size(), mono.data()), mono.size());
    float peak = 0;
    for (float v : mono) peak = std::max(peak, std::fabs(v));
    // A peak above 0.05 of full scale shows the note actually sounds rather than rendering
    // near-silence.
    EXPECT_GT(peak, 0.05f);
}

TEST(S3mWriter, RefusesSongsItCannotWriteFaithfully) {
    struct Case {
        const char* name;
        std::function<void(S3mSong&)> spoil;
    };
    // Each spoil breaks one rule on a song that writes. For example, 65 rows is one past a
    // pattern's length, and two cells on channel 0 of row 0 collide with the one TestSong already
    // places there.
    const Case cases[] = {
        {"255 orders", [](S3mSong& s) { s.orders.assign(255, 0); }},
        {"order names a missing pattern", [](S3mSong& s) { s.orders = {0, 1}; }},
        {"65 rows", [](S3mSong& s) { s.patterns[0].rows.resize(65); }},
        {"cell on a missing channel", [](S3mSong& s) { s.patterns[0].rows[0].push_back({.channel = 4}); }},
        {"two cells on one channel", [](S3mSong& s) { s.patterns[0].rows[0].push_back({.channel = 0}); }},
        {"lower-case command", [](S3mSong& s) { s.patterns[0].rows[1].push_back({.channel = 1, .command = 'a'}); }},
        {"numeric command", [](S3mSong& s) { s.patterns[0].rows[1].push_back({.channel = 1, .command = 1}); }},
        {"volume 65", [](S3mSong& s) { s.patterns[0].rows[1].push_back({.channel = 1, .volume = 65}); }},
        {"missing instrument", [](S3mSong& s) { s.patterns[0].rows[1].push_back({.channel = 1, .instrument = 2}); }},
        {"17 channels", [](S3mSong& s) { s.channels = 17; }},
        {"loop past the end", [](S3mSong& s) { s.samples[0].loopEnd = 33; }},
        {"28-character name", [](S3mSong& s) { s.name.assign(28, 'x'); }},
        {"sample data starting beyond 1 MiB", [](S3mSong& s) {
             // 1,100,000 bytes exceed 1 MiB (1,048,576 bytes), so the second sample's data would
             // have to start past that mark.
             s.samples.push_back({.data = std::vector<uint8_t>(1100000, 0x80)});
             s.samples.push_back({.data = std::vector<uint8_t>(16, 0x80)});
         }},
    };
    for (const Case& c : cases) {
        S3mSong song = TestSong({0, 255}, 1);
        // The unspoiled song must write, so the throw below comes from the spoil alone.
        ASSERT_NO_THROW(WriteS3m(song));
        c.spoil(song);
        // Only std::invalid_argument counts; a different exception type fails the case.
        EXPECT_THROW(WriteS3m(song), std::invalid_argument) << c.name;
    }
}

}  // namespace
