// The composer's module as the show and its players see it: its structure,
// its length in two independent players, its level, and that it is made the
// same way every time.
#include <gtest/gtest.h>
#include <xmp.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <libopenmpt/libopenmpt.hpp>
#include <memory>
#include <numbers>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "compose/score.h"
#include "compose/song.h"
#include "compose/synth.h"
#include "support/xmp_timeline.h"

namespace {

using testing_support::kS3mEndOrder;

const std::vector<uint8_t>& Module() {
    static const std::vector<uint8_t> bytes = compose::ComposeKestrel();
    return bytes;
}

int SampleNamed(const openmpt::module& m, const std::string& name) {
    const std::vector<std::string> names = m.get_sample_names();
    const auto at = std::find(names.begin(), names.end(), name);
    return at == names.end() ? -1 : int(at - names.begin()) + 1;
}

TEST(Compose, TwoRunsWriteTheSameBytesAndTheShippedModuleIsCurrent) {
    EXPECT_EQ(compose::ComposeKestrel(), Module());
    const char* source = std::getenv("KESTREL_SOURCE_DIR");
    std::ifstream file(std::string(source ? source : KESTREL_SOURCE_DIR) + "/data/kestrel.s3m", std::ios::binary);
    ASSERT_TRUE(file) << "data/kestrel.s3m missing: run kestrel-compose data/kestrel.s3m";
    const std::vector<uint8_t> shipped{std::istreambuf_iterator<char>(file), {}};
    EXPECT_TRUE(shipped == Module()) << "data/kestrel.s3m is stale: run kestrel-compose data/kestrel.s3m";
}

TEST(Compose, BothPlayersPlayTheSameLengthAndItLoopsToTheStart) {
    constexpr int kRate = 48000;
    openmpt::module mpt(Module());
    EXPECT_EQ(mpt.get_num_subsongs(), 1);
    const double seconds = mpt.get_duration_seconds();

    std::optional<testing_support::XmpTimeline> xmp = testing_support::XmpRowTimeline(Module(), kRate);
    ASSERT_TRUE(xmp);
    EXPECT_TRUE(xmp->looped);
    // libopenmpt's reckoning and the frames libxmp rendered agree within a tick.
    EXPECT_NEAR(double(xmp->framesRendered) / kRate, seconds, 2.5 / compose::kTempo);

    // Around the end: back to the first row of the first order, with the
    // speed and tempo of the start (neither is reset by a loop).
    mpt.set_repeat_count(-1);
    std::vector<float> left(static_cast<size_t>(kRate)), right(static_cast<size_t>(kRate));
    size_t rendered = 0;
    while (rendered < size_t((seconds + 0.05) * kRate)) rendered += mpt.read(kRate, left.size(), left.data(), right.data());
    EXPECT_EQ(mpt.get_current_order(), 0);
    EXPECT_LT(mpt.get_current_row(), 16);
    EXPECT_EQ(mpt.get_current_speed(), compose::kSpeed);
    EXPECT_EQ(mpt.get_current_tempo(), compose::kTempo);
}

TEST(Compose, OrdersFollowTheShow) {
    openmpt::module mpt(Module());
    const int orders = mpt.get_num_orders();
    ASSERT_GE(orders, compose::kMainFirstOrder + 8);
    // The order list ends with the end mark, only padding after it.
    const std::vector<uint8_t>& bytes = Module();
    const int stored = bytes[0x20] | bytes[0x21] << 8;
    for (int i = orders; i < stored; ++i) EXPECT_EQ(bytes[0x60 + size_t(i)], kS3mEndOrder) << "order entry " << i;
    ASSERT_LT(orders, stored);

    // Five logos and the title: six different patterns, none repeated.
    std::set<std::string> contents;
    for (int o = 0; o <= compose::kTitleOrder; ++o) {
        const int pattern = mpt.get_order_pattern(o);
        std::string text;
        for (int r = 0; r < mpt.get_pattern_num_rows(pattern); ++r)
            for (int c = 0; c < mpt.get_num_channels(); ++c) text += mpt.format_pattern_row_channel(pattern, r, c) + "|";
        contents.insert(text);
    }
    EXPECT_EQ(contents.size(), size_t(compose::kTitleOrder + 1));

    // The logos melt at row 32: the music marks it with a crash.
    const int crash = SampleNamed(mpt, "crash");
    ASSERT_GT(crash, 0);
    for (int o = 0; o < compose::kLogoOrders; ++o) {
        const int pattern = mpt.get_order_pattern(o);
        bool marked = false;
        for (int c = 0; c < mpt.get_num_channels(); ++c)
            marked |= mpt.get_pattern_row_channel_command(pattern, 32, c, openmpt::module::command_instrument) == crash;
        EXPECT_TRUE(marked) << "logo order " << o;
    }

    // Every logo and the title play their 64 rows through, in order; the
    // main part lasts over a minute.
    constexpr int kRate = 48000;
    std::optional<testing_support::XmpTimeline> xmp = testing_support::XmpRowTimeline(bytes, kRate);
    ASSERT_TRUE(xmp);
    std::vector<testing_support::XmpRowStart> expected;
    for (int o = 0; o <= compose::kTitleOrder; ++o)
        for (int r = 0; r < 64; ++r) expected.push_back({0, o, r});
    ASSERT_GE(xmp->rows.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        ASSERT_EQ(xmp->rows[i].position, expected[i].position) << "entry " << i;
        ASSERT_EQ(xmp->rows[i].row, expected[i].row) << "entry " << i;
    }
    const uint64_t mainStart = xmp->rows[expected.size()].sampleFrame;
    EXPECT_EQ(xmp->rows[expected.size()].position, compose::kMainFirstOrder);
    EXPECT_GT(double(xmp->framesRendered - mainStart) / kRate, 60.0);
    std::set<int> mainPositions;
    for (size_t i = expected.size(); i < xmp->rows.size(); ++i) mainPositions.insert(xmp->rows[i].position);
    EXPECT_GE(mainPositions.size(), 8u);
    EXPECT_LT(bytes.size(), 300u * 1024);
}

TEST(Compose, KickAndBassSitInTheMiddleThePadSpreadsWide) {
    openmpt::module mpt(Module());
    // Channels each instrument plays on, from the first order of the main part.
    const int pattern = mpt.get_order_pattern(compose::kMainFirstOrder);
    auto channelsOf = [&](const std::string& name) {
        std::set<int> channels;
        const int instrument = SampleNamed(mpt, name);
        for (int r = 0; r < 64; ++r)
            for (int c = 0; c < mpt.get_num_channels(); ++c)
                if (mpt.get_pattern_row_channel_command(pattern, r, c, openmpt::module::command_instrument) == instrument)
                    channels.insert(c);
        return channels;
    };
    std::unique_ptr<char, void (*)(xmp_context)> xmp(xmp_create_context(), xmp_free_context);
    ASSERT_EQ(xmp_load_module_from_memory(xmp.get(), Module().data(), long(Module().size())), 0);
    struct Release {
        xmp_context c;
        ~Release() { xmp_release_module(c); }
    } release{xmp.get()};
    xmp_module_info info;
    xmp_get_module_info(xmp.get(), &info);
    for (const char* name : {"kick", "bass"}) {
        ASSERT_EQ(channelsOf(name).size(), 1u) << name;
        EXPECT_NEAR(info.mod->xxc[*channelsOf(name).begin()].pan, 128, 16) << name;
    }
    int left = 255, right = 0;
    for (int c : channelsOf("pad")) {
        left = std::min(left, info.mod->xxc[c].pan);
        right = std::max(right, info.mod->xxc[c].pan);
    }
    EXPECT_GE(right - left, 128);
}

// Peak and RMS of the whole song, in dBFS, as libopenmpt renders it with one
// of the interpolation filters the sound set-up offers.
struct Level {
    double peak, rms;
};
Level Measure(int filterTaps) {
    constexpr int kRate = 44100;
    openmpt::module mpt(Module());
    mpt.set_repeat_count(0);
    mpt.set_render_param(openmpt::module::RENDER_INTERPOLATIONFILTER_LENGTH, filterTaps);
    std::vector<float> left(4096), right(4096);
    double peak = 0, sum = 0;
    size_t frames = 0;
    while (size_t got = mpt.read(kRate, left.size(), left.data(), right.data())) {
        for (size_t i = 0; i < got; ++i) {
            peak = std::max({peak, double(std::fabs(left[i])), double(std::fabs(right[i]))});
            sum += double(left[i]) * left[i] + double(right[i]) * right[i];
        }
        frames += got;
    }
    return {20 * std::log10(peak), 10 * std::log10(sum / double(2 * frames))};
}

TEST(Compose, LoudButNeverClipping) {
    for (int taps : {1, 2, 4, 8}) {
        SCOPED_TRACE(testing::Message() << taps << "-tap interpolation");
        const Level level = Measure(taps);
        EXPECT_LE(level.peak, -0.5);
        EXPECT_GT(level.peak, -6.0);
        EXPECT_GT(level.rms, -22.0);
        EXPECT_LT(level.rms, -10.0);
    }
}

TEST(Compose, EveryInstrumentSoundsAndLoopsWithoutASeam) {
    for (const testing_support::S3mSample& s : compose::KestrelSong().samples) {
        SCOPED_TRACE(s.name);
        ASSERT_FALSE(s.data.empty());
        const auto [low, high] = std::minmax_element(s.data.begin(), s.data.end());
        EXPECT_LT(*low, 0x20);
        EXPECT_GT(*high, 0xE0);
        if (!s.loop) {
            // A one-shot that stops short of silence clicks.
            EXPECT_NEAR(s.data.back(), 0x80, 2);
            continue;
        }
        // The jump from the loop's end back to its start is no bigger than
        // the steps inside the loop.
        int largest = 0;
        for (uint32_t i = s.loopBegin + 1; i < s.loopEnd; ++i) largest = std::max(largest, std::abs(s.data[i] - s.data[i - 1]));
        EXPECT_LE(std::abs(s.data[s.loopBegin] - s.data[s.loopEnd - 1]), largest);
    }
}

TEST(ComposeSynth, IntegerSineFollowsTheSine) {
    for (uint32_t phase = 0; phase < 0xFFFF0000u; phase += 0x00FFF1u) {
        const double expected = 32767 * std::sin(double(phase) * 2 * std::numbers::pi / 4294967296.0);
        // The table holds 65536 steps: the phase is cut to its top 16 bits.
        const double below = 32767 * std::sin(double(phase & 0xFFFF0000u) * 2 * std::numbers::pi / 4294967296.0);
        EXPECT_NEAR(compose::Sine(phase), below, 1.0) << "phase " << phase << " (sin " << expected << ")";
    }
    EXPECT_EQ(compose::Sine(0x40000000u), 32767);
    EXPECT_EQ(compose::Sine(0xC0000000u), -32767);
    EXPECT_EQ(compose::Sine(0x80000000u), 0);
}

TEST(ComposeSynth, EightBitConversionIsFullScaleAndSymmetric) {
    EXPECT_EQ(compose::ToPcm8({0, 1000, -1000, 500, -500, 3}), (std::vector<uint8_t>{128, 255, 1, 192, 64, 128}));
    EXPECT_EQ(compose::ToPcm8({0, 0}), (std::vector<uint8_t>{128, 128}));
}

TEST(ComposeScore, NotesPhrasesAndClashingWrites) {
    EXPECT_EQ(compose::NoteNumber("A4"), 69);
    EXPECT_EQ(compose::NoteNumber("C4"), 60);
    EXPECT_EQ(compose::NoteNumber("G#4"), 68);
    EXPECT_EQ(compose::NoteNumber("Bb3"), 58);
    EXPECT_EQ(compose::S3mNoteOf(69), testing_support::S3mNote(4, 9));
    for (const char* bad : {"H4", "A", "A#", "A44", "a4"}) EXPECT_THROW(compose::NoteNumber(bad), std::logic_error) << bad;

    const std::vector<compose::PhraseNote> phrase = compose::ParsePhrase("E5:3 r:1 | G#4:12");
    ASSERT_EQ(phrase.size(), 3u);
    EXPECT_EQ(phrase[1].midi, -1);
    EXPECT_EQ(phrase[2].row, 4);
    EXPECT_EQ(phrase[2].midi, 68);
    EXPECT_THROW(compose::ParsePhrase("E5"), std::logic_error);
    EXPECT_THROW(compose::ParsePhrase("E5:0"), std::logic_error);

    // Layers of the arrangement that collide are a mistake it must not hide;
    // the same write twice is not a collision.
    compose::Score score(1, 2);
    score.Note(0, 3, 60, 1, 40);
    EXPECT_NO_THROW(score.Note(0, 3, 60, 1, 40));
    EXPECT_THROW(score.Note(0, 3, 62, 1, 40), std::logic_error);
    EXPECT_THROW(score.Volume(0, 3, 20), std::logic_error);
    EXPECT_THROW(score.Cut(0, 3), std::logic_error);
    score.Effect(1, 3, 'J', 0x37);
    EXPECT_THROW(score.Effect(1, 3, 'J', 0x47), std::logic_error);
    EXPECT_THROW(score.Note(0, 64, 60, 1, 40), std::logic_error);
    EXPECT_THROW(score.Note(2, 0, 60, 1, 40), std::logic_error);
}

}  // namespace
