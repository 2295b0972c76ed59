/*
 * Drives the invitation scroller through HandleScrollKey and AdvanceScroll. A key together with
 * the current tick starts a line or page step on a ScrollState. AdvanceScroll then moves the
 * position once per tick, reporting whether that pass drew, until direction returns to 0. Later
 * tests check ScrollLimit for different line counts, ReadInvitationLines' splitting and line cap,
 * and the literal text and band overlays, where colour 0 lets the frame below show through.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "effects/invitation.h"
#include "effects/tables.h"

namespace {

constexpr uint16_t kUp = 0x48E0, kDown = 0x50E0, kPgUp = 0x49E0, kPgDn = 0x51E0, kEsc = 0x011B;

// Runs the step to its end one tick at a time; returns the positions of the
// passes that drew a frame, and whether the last pass was cut.
struct StepRun {
    std::vector<int32_t> drawn;
    bool cut = false;
};
// Each call gets a new tick because the counter is bumped after every pass; a pass that returns
// false records a cut instead of a drawn position.
StepRun RunStep(effects::ScrollState& s, uint32_t& tick) {
    StepRun run;
    while (s.direction != 0) {
        if (effects::AdvanceScroll(s, tick)) run.drawn.push_back(s.position);
        else run.cut = true;
        ++tick;
    }
    return run;
}

TEST(Scroll, PageStepsAndTheCutAtTheLimit) {
    effects::BuildTables();
    effects::ScrollState s;
    // Thirty lines of text allow 400 positions of scrolling.
    s.limit = effects::ScrollLimit(30);
    ASSERT_EQ(s.limit, 400);
    bool running = true;
    uint32_t tick = 1000;
    effects::HandleScrollKey(s, kPgDn, tick, running);
    StepRun first = RunStep(s, tick);
    EXPECT_EQ(s.position, 340);
    EXPECT_FALSE(first.cut);
    EXPECT_EQ(first.drawn.size(), 61u);  // elapsed 0..59 eased, 60 lands
    // At elapsed tick 5 the eased page step has reached position 44.
    EXPECT_EQ(first.drawn[5], 44);
    EXPECT_EQ(first.drawn[59], 339);
    effects::HandleScrollKey(s, kPgDn, tick, running);
    StepRun second = RunStep(s, tick);
    // A second page from 340 would pass 400, so the step stops at the limit.
    EXPECT_EQ(s.position, 400);
    EXPECT_TRUE(second.cut);  // the pass that reached past 400 drew nothing
    EXPECT_LT(second.drawn.back(), 400);
    EXPECT_FALSE(s.pageStep);
    EXPECT_TRUE(running);
}

TEST(Scroll, LineStepsUpFrom400AndTheCutAtZero) {
    effects::BuildTables();
    effects::ScrollState s;
    s.limit = 400;
    s.position = 400;
    bool running = true;
    uint32_t tick = 0;
    // Each Up moves 68 down from 400: 332, 264, 196, 128, 60.
    for (int32_t expected : {332, 264, 196, 128, 60}) {
        effects::HandleScrollKey(s, kUp, tick, running);
        const StepRun run = RunStep(s, tick);
        EXPECT_FALSE(run.cut);
        EXPECT_EQ(s.position, expected);
    }
    // From 60 another 68 would go below zero, so the step is cut and held at 0.
    effects::HandleScrollKey(s, kUp, tick, running);
    EXPECT_TRUE(RunStep(s, tick).cut);
    EXPECT_EQ(s.position, 0);
}

TEST(Scroll, UpAndPgUpIgnoredAtZeroAndOne) {
    effects::BuildTables();
    for (int32_t position : {0, 1}) {
        for (uint16_t key : {kUp, kPgUp}) {
            effects::ScrollState s;
            s.limit = 400;
            s.position = position;
            bool running = true;
            effects::HandleScrollKey(s, key, 5, running);
            EXPECT_EQ(s.direction, 0) << position << " " << std::hex << key;
        }
    }
    effects::ScrollState s;
    s.limit = 400;
    // Position 2 is the first from which Up starts a step.
    s.position = 2;
    bool running = true;
    effects::HandleScrollKey(s, kUp, 5, running);
    EXPECT_EQ(s.direction, -1);
}

TEST(Scroll, DownDuringADownStepStartsAfreshFromWhereItIs) {
    effects::BuildTables();
    effects::ScrollState s;
    s.limit = 4600;
    bool running = true;
    uint32_t tick = 0;
    effects::HandleScrollKey(s, kDown, tick, running);
    for (; tick < 10; ++tick) effects::AdvanceScroll(s, tick);
    const int32_t midway = s.position;
    EXPECT_EQ(midway, 44);  // elapsed 9
    effects::HandleScrollKey(s, kDown, tick, running);
    RunStep(s, tick);
    // The restarted step adds a full 68 to 44, giving 112, which is below 136, where two
    // uninterrupted steps would end.
    EXPECT_EQ(s.position, midway + 68);
    EXPECT_LT(s.position, 136);
}

TEST(Scroll, LimitsForFewAndManyLinesAndEsc) {
    // Few lines give a limit of 0; line counts of 240 and above are capped at 4600.
    EXPECT_EQ(effects::ScrollLimit(10), 0);
    EXPECT_EQ(effects::ScrollLimit(3), 0);
    EXPECT_EQ(effects::ScrollLimit(240), 4600);
    EXPECT_EQ(effects::ScrollLimit(500), 4600);
    effects::BuildTables();
    effects::ScrollState s;
    s.limit = 0;
    bool running = true;
    uint32_t tick = 0;
    effects::HandleScrollKey(s, kDown, tick, running);
    // With a limit of 0, the very first pass of a Down step is cut.
    EXPECT_TRUE(RunStep(s, tick).cut);  // the limit ends it on its first tick
    EXPECT_EQ(s.position, 0);
    effects::HandleScrollKey(s, kEsc, tick, running);
    EXPECT_FALSE(running);
    // Keys other than the scroll keys and Esc leave direction at 0.
    effects::HandleScrollKey(s, 0x1E61, tick, running);  // any other key: nothing
    EXPECT_EQ(s.direction, 0);
}

std::vector<std::string> ReadText(const std::string& text) {
    // The text goes through a temporary file, rewound before reading, so ReadInvitationLines sees
    // it as a stream; .data() takes each line up to its terminating NUL.
    std::FILE* f = tmpfile();
    std::fwrite(text.data(), 1, text.size(), f);
    std::rewind(f);
    std::vector<std::string> lines;
    for (const auto& line : effects::ReadInvitationLines(f)) lines.emplace_back(line.data());
    std::fclose(f);
    return lines;
}

TEST(InvitationText, ReadAsTheShowReadsIt) {
    // Line endings are kept as read, and text ending in a newline yields a final empty line.
    EXPECT_EQ(ReadText("one\r\ntwo\r\n"), (std::vector<std::string>{"one\r\n", "two\r\n", ""}));
    EXPECT_EQ(ReadText("one\ntwo"), (std::vector<std::string>{"one\n", "two"}));
    EXPECT_EQ(ReadText(""), (std::vector<std::string>{""}));
    const std::string longLine(100, 'x');
    // A 100-character line is split after 79 characters, and the remaining 21 keep the newline.
    EXPECT_EQ(ReadText(longLine + "\n"),
              (std::vector<std::string>{std::string(79, 'x'), std::string(21, 'x') + "\n", ""}));
    std::string many;
    for (int i = 0; i < 600; ++i) many += "line " + std::to_string(i) + "\n";
    const std::vector<std::string> lines = ReadText(many);
    // 600 input lines are cut to the first 500.
    EXPECT_EQ(lines.size(), 500u);
    EXPECT_EQ(lines.back(), "line 499\n");
}

TEST(Overlays, ColourZeroShowsThrough) {
    std::mt19937 gen(6);
    std::vector<uint8_t> canvas(400 * 640), band(150 * 640);
    for (uint8_t& b : canvas) b = gen() % 4 == 0 ? uint8_t(gen()) : 0;
    for (uint8_t& b : band) b = gen() % 3 == 0 ? uint8_t(gen()) : 0;
    std::vector<uint8_t> frame(640 * 480);
    for (uint8_t& b : frame) b = uint8_t(gen());
    const std::vector<uint8_t> before = frame;
    effects::OverlayTextLiteral(frame.data(), canvas.data());
    effects::OverlayBandLiteral(frame.data(), band.data());
    // Text covers frame rows 0..329 directly; the band then covers rows 330..479.
    for (int i = 0; i < 330 * 640; ++i)
        ASSERT_EQ(frame[size_t(i)], canvas[size_t(i)] ? canvas[size_t(i)] : before[size_t(i)]) << i;
    for (int i = 0; i < 150 * 640; ++i) {
        const size_t at = size_t(330 * 640 + i);
        // Under the band, canvas rows 330..399 still show where the band is colour 0; below row
        // 400 the original frame shows.
        const uint8_t under = i < 70 * 640 && canvas[at] ? canvas[at] : before[at];
        ASSERT_EQ(frame[at], band[size_t(i)] ? band[size_t(i)] : under) << i;
    }
}

}  // namespace
