// The one-pass invitation frame against warp, text and band done one after
// the other as plain loops, byte for byte, on each dispatch path.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "effects/invitation.h"
#include "effects/warp.h"
#include "support/dispatch_paths.h"

namespace {

struct Layers {
    std::vector<uint16_t> table = std::vector<uint16_t>(64000);
    std::vector<uint8_t> texture = std::vector<uint8_t>(effects::kWarpTextureBuffer);
    effects::WarpLayout layout;
    std::vector<uint8_t> heights = std::vector<uint8_t>(64000);
    std::vector<uint8_t> canvas = std::vector<uint8_t>(400 * 640);
    std::vector<uint8_t> band = std::vector<uint8_t>(150 * 640);

    explicit Layers(uint32_t seed) {
        std::mt19937 gen(seed);
        // Entries reach 64000 and the texture's last texel; the sum of texel
        // and height wraps at 256.
        for (uint16_t& e : table) e = uint16_t(gen() % 64001);
        table[0] = 0, table[1] = 1, table[2] = 64000, table[319] = 63999;
        for (uint8_t& t : texture) t = uint8_t(gen());
        for (uint8_t& h : heights) h = uint8_t(gen());
        // Text and band with runs of colour 0 of every length, single
        // pixels and whole empty or full groups.
        for (size_t i = 0; i < canvas.size(); ++i) canvas[i] = (gen() % 3 == 0 && (i / 256) % 3 != 1) ? uint8_t(gen()) : 0;
        for (size_t i = 0; i < band.size(); ++i) band[i] = (gen() % 2 == 0 || (i / 640) % 5 == 0) ? uint8_t(gen()) : 0;
        layout = effects::MakeWarpLayout(table.data(), heights.data(), texture.data(), texture.size());
    }
    effects::InvitationLayers View() const {
        return {table.data(), texture.data(), heights.data(), &layout, canvas.data(), band.data()};
    }
};

TEST(ComposeInvitationFrame, EqualsWarpTextAndBandOneAfterTheOther) {
    const Layers layers(21);
    ForEachDispatchPath([&] {
        for (uint32_t offset : {0u, 1u, 999u, 31999u, 63000u, 63999u}) {
            std::mt19937 gen(offset);
            std::vector<uint8_t> literal(640 * 480);
            for (uint8_t& b : literal) b = uint8_t(gen());  // rows 400..479 show through the band's zeros
            const std::vector<uint8_t> before = literal;
            std::vector<uint8_t> fast = literal, screen(640 * 480, 0xAB);
            effects::ComposeInvitationFrameLiteral(offset, layers.View(), literal.data());
            effects::ComposeInvitationFrame(offset, layers.View(), fast.data(), screen.data());
            ASSERT_EQ(screen, literal) << "offset " << offset;
            ASSERT_EQ(fast, before) << "the frame under a screen is only read";
            effects::ComposeInvitationFrame(offset, layers.View(), fast.data());
            ASSERT_EQ(fast, literal) << "offset " << offset;
        }
    });
}

TEST(WarpLayout, TheSpreadTexturesReadsPastTheEndWrapToTheStart) {
    std::vector<uint8_t> texture(effects::kWarpTextureBuffer);
    for (size_t i = 0; i < texture.size(); ++i) texture[i] = uint8_t(i * 13 + 1);
    const std::vector<uint16_t> table(64000, 0);
    const std::vector<uint8_t> heights(64000, 0);
    const std::vector<uint8_t> spread =
        effects::MakeWarpLayout(table.data(), heights.data(), texture.data(), texture.size()).spread;
    ASSERT_EQ(spread.size(), effects::kSpreadTextureBytes);
    EXPECT_EQ(spread[64000], texture[64000]);  // a sum of exactly 64000 is not wrapped
    EXPECT_EQ(spread[64001], texture[1]);
    EXPECT_EQ(spread[64000 + 64003], texture[64003]);
    EXPECT_EQ(spread[64000 + 64004], 0);  // past the texture's bytes
    EXPECT_EQ(spread.back(), 0);
}

}  // namespace
