/*
 * Tests the warp effect. BuildWarpTable is run on flat heights to check exact entries and
 * symmetry, and on random heights after PrepareWarpPictures has scaled them, to check the range.
 * The file also covers how StepWarp moves the offset with the song position, and how
 * RenderWarpLiteral doubles a 320x200 source into a 640-wide frame.
 */
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "effects/warp.h"

namespace {

// All heights are zero, so the table holds only the geometric term and its entries can be checked
// exactly.
std::vector<uint16_t> TableWithoutHeights() {
    std::vector<uint8_t> flat(64000, 0);
    std::vector<uint16_t> table(64000);
    effects::BuildWarpTable(table.data(), flat.data());
    return table;
}

// The table is row-major and 320 wide, so (160, 100) is entry 32160.
uint16_t At(const std::vector<uint16_t>& t, int x, int y) { return t[size_t(320 * y + x)]; }

TEST(WarpTable, TellingValuesWithoutTheHeightTerm) {
    const std::vector<uint16_t> t = TableWithoutHeights();
    EXPECT_EQ(At(t, 160, 99), 618);
    EXPECT_EQ(At(t, 160, 101), 300);
    // Opposite corners, and points mirrored about the centre column, must match, so the flat table
    // is symmetric.
    EXPECT_EQ(At(t, 0, 0), At(t, 319, 199));
    EXPECT_EQ(At(t, 159, 100), At(t, 161, 100));
    EXPECT_EQ(At(t, 80, 100), At(t, 240, 100));
    EXPECT_EQ(At(t, 160, 100), 12308);
    // On the diagonals through the centre the row is exactly 100.
    for (int d = 1; d <= 100; ++d)
        for (auto [x, y] : {std::pair{160 + d, 100 + d}, {160 - d, 100 - d}, {160 + d, 100 - d}, {160 - d, 100 + d}}) {
            if (x < 0 || x >= 320 || y < 0 || y >= 200) continue;
            // Adding 20 and dividing by 320 recovers the source row that each entry points to.
            ASSERT_EQ((At(t, x, y) + 20) / 320, 100) << x << "," << y;
        }
    // Column x = 160: 318 above the centre, 0 below it.
    for (int y = 0; y < 200; ++y) {
        if (y == 100) continue;
        // Same recovery, but taking the column: 318 above the centre and 0 below it.
        ASSERT_EQ((At(t, 160, y) + 20) % 320, y < 100 ? 318 : 0) << y;
    }
}

TEST(WarpTable, RangeWithHeights) {
    std::mt19937 gen(9);
    std::vector<uint8_t> heights(64000);
    for (uint8_t& h : heights) h = uint8_t(gen() % 256);
    std::vector<uint8_t> texture(65300, 255);
    effects::PrepareWarpPictures(heights.data(), texture.data(), texture.size());
    // Scaling leaves every height at or below 71, so the height term can lower an entry by at most
    // 71.
    for (uint8_t h : heights) ASSERT_LE(h, 71);
    // The texture is halved, so 255 becomes 127 at its last byte.
    EXPECT_EQ(texture[65299], 127);
    std::vector<uint16_t> t(64000);
    effects::BuildWarpTable(t.data(), heights.data());
    for (int i = 0; i < 64000; ++i) {
        // The centre may drop from its flat value of 12308 by at most 71, the largest scaled
        // height.
        if (i == 320 * 100 + 160) {
            EXPECT_GE(t[size_t(i)], 12237);
            EXPECT_LE(t[size_t(i)], 12308);
            continue;
        }
        ASSERT_GE(t[size_t(i)], 300) << i;
        ASSERT_LE(t[size_t(i)], 63729) << i;
    }
}

TEST(WarpPictures, HeightsDivideAndTheTextureHalvesOnlyAsFarAsItGoes) {
    std::vector<uint8_t> heights(64000, 0);
    heights[0] = 255;
    heights[1] = 4;
    heights[2] = 3;
    // The buffer has one spare byte beyond the length passed in, so the test can see that halving
    // stops at that length.
    std::vector<uint8_t> texture(64000 + 1, 200);  // shorter than 65300
    effects::PrepareWarpPictures(heights.data(), texture.data(), 64000);
    // The scaling rounds down: 255 becomes 71, 4 becomes 1 and 3 becomes 0.
    EXPECT_EQ(heights[0], 71);
    EXPECT_EQ(heights[1], 1);
    EXPECT_EQ(heights[2], 0);
    EXPECT_EQ(texture[63999], 100);
    EXPECT_EQ(texture[64000], 200);  // the spare byte is not part of the picture
}

TEST(StepWarp, Cases) {
    effects::WarpState s;
    s.lastPosition = 0;
    effects::StepWarp(s, 0, 0);
    EXPECT_EQ(s.offset, 960u);  // first frame
    // Both this step and the jump below fit 976 less the second argument over four, rounded down:
    // 8 gives 2 and 63 gives 15.
    effects::StepWarp(s, 1, 8);  // second position of the cycle: 976 - 2
    EXPECT_EQ(s.offset, 960u + 974u);

    effects::WarpState flip;
    flip.lastPosition = 3;
    flip.offset = 100;
    // The position moves from 3 to 5, within two of the last one, so the direction flips. The
    // offset becomes (100 + 64960 - 5) % 64000 = 1055, where 64960 is one whole picture plus three
    // 320-wide rows.
    effects::StepWarp(flip, 5, 20);
    EXPECT_EQ(flip.direction, -1);
    EXPECT_EQ(flip.lastPosition, 5u);
    EXPECT_EQ(flip.offset, (100u + 64960u - 5u) % 64000u);  // five columns back, three rows on

    effects::WarpState back;
    back.lastPosition = 7;
    effects::StepWarp(back, 0, 0);  // the song wrapped
    EXPECT_EQ(back.lastPosition, 0u);
    EXPECT_EQ(back.offset, 960u);

    effects::WarpState jump;
    jump.lastPosition = 2;
    // 9 is more than lastPosition + 2, so the direction stays 1.
    effects::StepWarp(jump, 9, 63);  // past lastPosition + 2: no flip, the second-position step
    EXPECT_EQ(jump.direction, 1);
    EXPECT_EQ(jump.offset, 976u - 15u);
}

TEST(RenderWarp, OffsetsAtTheEnds) {
    std::vector<uint16_t> table(64000, 5);
    table[0] = 1;
    table[1] = 2;
    std::vector<uint8_t> texture(effects::kWarpTextureBuffer, 0), heights(64000, 0);
    for (size_t i = 0; i < texture.size(); ++i) texture[i] = uint8_t(i * 7 + 3);
    heights[1] = 10;
    std::vector<uint8_t> frame(640 * 480, 0xEE);
    // With offset 0, each output pixel reads texture[table[i] + offset] plus its height. Source
    // pixel 0 fills the 2x2 block at frame 0, 1, 640 and 641.
    effects::RenderWarpLiteral(0, table.data(), frame.data(), texture.data(), heights.data());
    EXPECT_EQ(frame[0], texture[1]);
    EXPECT_EQ(frame[641], texture[1]);
    EXPECT_EQ(frame[2], uint8_t(texture[2] + 10));
    effects::RenderWarpLiteral(63999, table.data(), frame.data(), texture.data(), heights.data());
    // The sum of table entry and offset can pass 63999, which is why the texture buffer is longer
    // than one picture.
    EXPECT_EQ(frame[0], texture[64000]);  // 1 + 63999 is not wrapped
    EXPECT_EQ(frame[3], uint8_t(texture[1] + 10));
    // Two hundred source rows doubled fill rows 0 to 399; the rest keep their fill byte.
    EXPECT_EQ(frame[400 * 640], 0xEE);  // rows 400..479 untouched
}

}  // namespace
