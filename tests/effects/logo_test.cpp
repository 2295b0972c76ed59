/*
 * Checks the logo effect's tables and pixel routines. After BuildTables it verifies the offsets
 * from LogoFlashOffset and TitlePulseOffset and the wobble's displacement formula on CosTable. It
 * then compares AddLogoLayer, WobbleFrame and SmearFrame byte for byte with their Literal
 * counterparts on buffers seeded from fixed values. The frame comparisons repeat on every path
 * given by ForEachDispatchPath.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "effects/logo.h"
#include "effects/tables.h"
#include "support/dispatch_paths.h"

namespace {

// A fixed seed makes the bytes identical on every run, so a failing comparison can be reproduced.
std::vector<uint8_t> Random(size_t n, uint32_t seed) {
    std::mt19937 gen(seed);
    std::vector<uint8_t> v(n);
    for (uint8_t& b : v) b = uint8_t(gen());
    return v;
}

TEST(LogoFlash, FirstThirtyTwoOffsetsOfEveryLogo) {
    effects::BuildTables();
    const int32_t expected[32] = {0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  -1, -2, -2, -2, -3,
                                  -4, -4, -5, -5, -5, -6, -6, -6, -6, -5, -5, -4, -3, -2, -1, 0};
    for (int c = 0; c < 32; ++c) EXPECT_EQ(effects::LogoFlashOffset(uint8_t(c)), expected[c]) << c;
    // Beyond the listed prefix, every byte value must map into −6..5.
    for (int c = 0; c < 256; ++c) {
        EXPECT_GE(effects::LogoFlashOffset(uint8_t(c)), -6);
        EXPECT_LE(effects::LogoFlashOffset(uint8_t(c)), 5);
    }
}

TEST(TitlePulse, OffsetsFromFortyOnAndTheWrap) {
    effects::BuildTables();
    const int32_t expected[44] = {-3, -4, -5, -5, -6, -6, -5, -5, -3, -2, 0, 0, 2, 3, 3, 4, 5, 5, 5, 5, 4, 4,
                                  4,  3,  2,  2,  2,  1,  1,  0,  0,  0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 2, 2};
    for (int i = 0; i < 44; ++i) EXPECT_EQ(effects::TitlePulseOffset(uint8_t(40 + i)), expected[i]) << 40 + i;
    // The counter is a byte: 216 frames after 40 comes 0, whose offset is 0.
    EXPECT_EQ(uint8_t(40 + 216), 0);
    EXPECT_EQ(effects::TitlePulseOffset(0), 0);
    // The integer form is the double product cut toward zero for every byte.
    for (int c = 0; c < 256; ++c) EXPECT_EQ((87 * c) / 50, int(c * 1.74)) << c;
}

TEST(LogoWobble, WorkedExampleDisplacements) {
    effects::BuildTables();
    // Logo 1 at row 0: F = 52, D = 6, phases 0, 75, 145, 230.
    const int32_t phases[4] = {0, 75, 145, 230};
    const int32_t expected[4] = {8, 2, -8, -6};
    for (int j = 0; j < 4; ++j) EXPECT_EQ(((effects::CosTable[phases[j]] * 52) / 6) >> 9, expected[j]) << j;
    // −511 × 52 = −26572, divided by 6 gives −4428 (toward zero); shifting right by 9 floors −8.65
    // to −9, so the shift rounds down where the division did not.
    EXPECT_EQ(((-511 * 52) / 6) >> 9, -9);
}

TEST(AddLogoLayer, ShiftedLayersTouchOnlyPixelsWithASource) {
    const std::vector<uint8_t> picture = Random(64000, 1);
    // Besides moderate shifts, 320 and −400 move the whole layer off the picture, and 0,0 lays it
    // exactly in place.
    for (auto [dx, dy] : {std::pair{-9, 0}, {8, 0}, {0, 13}, {5, -12}, {-13, 12}, {0, 0}, {320, 0}, {-400, 3}}) {
        std::vector<uint8_t> fast = Random(64000, 2), literal = fast;
        const std::vector<uint8_t> before = fast;
        effects::AddLogoLayer(dx, dy, fast.data(), picture.data());
        effects::AddLogoLayerLiteral(dx, dy, literal.data(), picture.data());
        ASSERT_EQ(fast, literal) << dx << "," << dy;
        if (dx == -9 && dy == 0) {
            // Source columns 9..319 land in frame columns 0..310; 311..319 untouched.
            EXPECT_EQ(fast[0], uint8_t(before[0] + (picture[9] >> 2)));
            EXPECT_EQ(fast[310], uint8_t(before[310] + (picture[319] >> 2)));
            for (int x = 311; x < 320; ++x) EXPECT_EQ(fast[x], before[x]);
        }
        if (dx == 8 && dy == 0) {
            // With dx = 8, the first 8 columns of every row, row 7 among them, have no source
            // pixel and stay unchanged.
            for (int x = 0; x < 8; ++x) EXPECT_EQ(fast[320 * 7 + x], before[320 * 7 + x]);
            EXPECT_EQ(fast[8], uint8_t(before[8] + (picture[0] >> 2)));
            EXPECT_EQ(fast[319], uint8_t(before[319] + (picture[311] >> 2)));
        }
    }
    // Four layers in one place: the index with its low two bits cleared.
    std::vector<uint8_t> frame(64000, 0);
    for (int i = 0; i < 4; ++i) effects::AddLogoLayer(0, 0, frame.data(), picture.data());
    // Four additions of p >> 2 give 4 × (p >> 2) = p & 0xFC; e.g. 203 gives 50 × 4 = 200.
    for (int i = 0; i < 64000; ++i) ASSERT_EQ(frame[i], picture[i] & 0xFC) << i;
}

TEST(WobbleFrame, OnePassEqualsClearAndFourLayers) {
    const std::vector<uint8_t> picture = Random(64000, 11);
    std::vector<uint8_t> quarters(effects::kWobbleBytes);
    // The quarters buffer is prepared once from the picture and is read only by the fast path.
    effects::PrepareWobblePicture(picture.data(), quarters.data());
    struct Case {
        int32_t dx[4], dy[4];
    };
    std::vector<Case> cases = {
        {{0, 0, 0, 0}, {0, 0, 0, 0}},
        {{-13, 12, -13, 12}, {12, -13, -13, 12}},    // the wobble's extremes
        {{-16, 16, 0, 5}, {16, -16, 3, 0}},          // the border's
        {{17, 0, 0, 0}, {0, 0, 0, -40}},             // beyond it: the layer-by-layer way
        {{8, 2, -8, -6}, {0, 0, 0, 0}},              // logo 1's first frame
    };
    std::mt19937 gen(12);
    for (int i = 0; i < 20; ++i) {
        Case c;
        // gen() % 26 − 13 spreads displacements over −13..12.
        for (int j = 0; j < 4; ++j) c.dx[j] = int32_t(gen() % 26) - 13, c.dy[j] = int32_t(gen() % 26) - 13;
        cases.push_back(c);
    }
    ForEachDispatchPath([&] {
        for (const Case& c : cases) {
            // The buffer runs 16 bytes beyond the 64000-pixel frame and holds random bytes, so a
            // stray write by either routine shows up as a mismatch.
            std::vector<uint8_t> fast = Random(64016, 13), literal = fast;
            effects::WobbleFrame(c.dx, c.dy, fast.data(), quarters.data(), picture.data());
            effects::WobbleFrameLiteral(c.dx, c.dy, literal.data(), picture.data());
            ASSERT_EQ(fast, literal) << c.dx[0] << "," << c.dy[0] << " " << c.dx[1] << "," << c.dy[1];
        }
    });
}

TEST(SmearFrame, MatchesTheFormulaIncludingTheTwoSpareBytes) {
    ForEachDispatchPath([] {
        for (uint32_t seed : {3u, 4u}) {
            std::vector<uint8_t> source = Random(64016, seed);
            if (seed == 4) std::fill(source.begin(), source.end(), 255);  // the largest sums
            // With k up to 63357, the farthest tap k + 644 reaches 64001, so both bytes after the
            // picture feed the last sums.
            source[64000] = 250;  // the spare bytes behind the picture take part
            source[64001] = 255;
            std::vector<uint8_t> fast(64016, 7), literal(64016, 7);
            effects::SmearFrame(source.data(), fast.data());
            effects::SmearFrameLiteral(source.data(), literal.data());
            ASSERT_EQ(fast, literal);
            const uint8_t* s = source.data();
            for (int k : {0, 1, 319, 320, 12345, 63356, 63357}) {
                // Eight taps plus 3, shifted right by 3; with every byte 255 this gives (2040 + 3)
                // >> 3 = 255, so the largest sum still fits in a byte.
                const int expected = (s[k] + s[k + 1] + s[k + 4] + s[k + 318] + s[k + 324] + s[k + 638] +
                                      s[k + 640] + s[k + 644] + 3) >> 3;
                EXPECT_EQ(fast[321 + k], expected) << k;
            }
            // Nothing written outside 321 .. 321 + 63357.
            for (int i = 0; i < 321; ++i) ASSERT_EQ(fast[i], 7) << i;
            // The last written index is 321 + 63357 = 63678; everything after it must keep its 7.
            for (int i = 321 + 63358; i < 64016; ++i) ASSERT_EQ(fast[i], 7) << i;
        }
    });
}

}  // namespace
