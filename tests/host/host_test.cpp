#include <gtest/gtest.h>

#include "host/keyboard_buffer.h"
#include "host/mailbox.h"
#include "host/virtual/virtual_host.h"

namespace {

TEST(KeyboardBuffer, HoldsFifteenKeysInOrderAndDropsTheRest) {
    host::KeyboardBuffer keys;
    for (int i = 0; i < 15; ++i) EXPECT_TRUE(keys.Push(uint16_t(i)));
    EXPECT_FALSE(keys.Push(99));
    EXPECT_EQ(keys.Count(), 15);
    EXPECT_EQ(*keys.Peek(), 0);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(*keys.Pop(), i);
    for (int i = 0; i < 10; ++i) EXPECT_TRUE(keys.Push(uint16_t(100 + i)));  // wraps around the ring
    for (int i = 10; i < 15; ++i) EXPECT_EQ(*keys.Pop(), i);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(*keys.Pop(), 100 + i);
    EXPECT_FALSE(keys.Pop().has_value());
}

TEST(FrameMailbox, PicturePassesOnlyAfterPublishAndOnce) {
    host::FrameMailbox box;
    EXPECT_EQ(box.Requests(), 0u);
    box.Ask();
    EXPECT_EQ(box.Requests(), uint32_t(host::kWantPicture));
    host::Picture& p = box.Fill();
    p.width = 2;
    p.height = 1;
    p.pixels = {5, 6};
    host::Picture shown;
    EXPECT_FALSE(box.Take(shown));
    box.Publish();
    EXPECT_EQ(box.Requests(), 0u);
    ASSERT_TRUE(box.Take(shown));
    EXPECT_EQ(shown.pixels, (std::vector<uint8_t>{5, 6}));
    EXPECT_FALSE(box.Take(shown));
    box.RequestQuit();
    EXPECT_EQ(box.Requests(), uint32_t(host::kQuit));
}

TEST(VirtualHost, TimeRunsByFramesDelaysAndTheScript) {
    host::VirtualHost h;
    h.AddKeyAtSeconds(1.0, 0x011B);
    h.Delay(500);
    EXPECT_EQ(h.NowNs(), 500'000'000u);
    EXPECT_EQ(h.Keys().Count(), 0);
    h.Idle();  // on to the key
    EXPECT_EQ(h.NowNs(), 1'000'000'000u);
    EXPECT_EQ(*h.Keys().Pop(), 0x011B);
    auto blank = [](host::Picture& p) {
        p.width = 1;
        p.height = 1;
        p.pixels = {0};
    };
    h.Presented(host::PresentKind::Frame, blank);
    h.Presented(host::PresentKind::Palette, blank);
    EXPECT_EQ(h.Now(), host::VirtualHost::kUnitsPerSecond + host::VirtualHost::kFramePeriod70Hz);
    EXPECT_EQ(h.Captures().size(), 2u);
    EXPECT_FALSE(h.RanOutOfScript());
    h.Idle();
    EXPECT_TRUE(h.RanOutOfScript());
    EXPECT_TRUE(h.Mailbox().Requests() & host::kQuit);
}

TEST(VirtualHost, CapturesAreHashedUnlessTurnedOffAndTheHashSeesEveryField) {
    host::Picture base;
    base.width = 4;
    base.height = 2;
    base.pixels = {1, 2, 3, 4, 5, 6, 7, 8};
    base.dac[5] = 9;
    static host::Picture shown;
    shown = base;
    auto snapshot = [](host::Picture& p) { p = shown; };
    host::VirtualHost h;
    h.Presented(host::PresentKind::Palette, snapshot);
    h.SetHashFrames(false);
    h.Presented(host::PresentKind::Palette, snapshot);
    ASSERT_EQ(h.Captures().size(), 2u);
    EXPECT_EQ(h.Captures()[0].hash, base.Hash());
    EXPECT_EQ(h.Captures()[1].hash, 0u);
    EXPECT_EQ(h.LastPicture().pixels, base.pixels);  // the picture is still captured

    // A change in any hashed field changes the hash.
    host::Picture p = base;
    p.pixels[7] ^= 1;
    EXPECT_NE(p.Hash(), base.Hash());
    p = base;
    p.dac[767] = 1;
    EXPECT_NE(p.Hash(), base.Hash());
    p = base;
    p.width = 2, p.height = 4;  // same bytes, other shape
    EXPECT_NE(p.Hash(), base.Hash());
}

}  // namespace

#include "host/frame_pacer.h"

namespace {

// A long run at 70 frames a second whose frames take 1 ms, with one that
// takes 100.5 ms in the middle: every frame is shown at its slot of one grid
// fixed at the first frame (no drift), the late frame at once, the next on
// the grid again (no burst), and the rate over the run is the machine's less
// the six slots the late frame missed.
TEST(FramePacer, KeepsOneGridWithoutBurstOrDriftAfterALateFrame) {
    host::FramePacer off;
    EXPECT_FALSE(off.Active());
    EXPECT_EQ(off.Deadline(123), 123u);

    constexpr uint64_t ms = 1'000'000;
    host::FramePacer pacer(70);
    const uint64_t origin = 5000 * ms;
    uint64_t now = origin;
    uint64_t frames = 0, lastShown = 0, unwaitedInARow = 0, maxUnwaitedInARow = 0;
    for (int i = 0; i < 7000; ++i) {
        const uint64_t deadline = pacer.Deadline(now);
        const uint64_t shown = std::max(now, deadline);
        unwaitedInARow = deadline <= now && i > 0 ? unwaitedInARow + 1 : 0;
        maxUnwaitedInARow = std::max(maxUnwaitedInARow, unwaitedInARow);
        // On the grid: the deadline is one of the first frame's slots.
        const uint64_t slot = ((deadline - origin) * 70 + 500'000'000) / 1'000'000'000;
        ASSERT_TRUE(deadline == now || deadline == pacer.SlotTime(slot)) << "frame " << i;
        if (i > 0) {
            ASSERT_GT(shown, lastShown);
        }
        lastShown = shown;
        ++frames;
        now = shown + (i == 3000 ? 100 * ms + ms / 2 : 1 * ms);
    }
    EXPECT_EQ(maxUnwaitedInARow, 1u);  // the late frame alone went without waiting
    const uint64_t lastSlot = ((lastShown - origin) * 70 + 500'000'000) / 1'000'000'000;
    EXPECT_EQ(lastShown, pacer.SlotTime(lastSlot));  // still on the first grid at the end
    EXPECT_EQ(frames, lastSlot + 1 - 6);
    // What the exit report would make of it: frames over the time they took.
    const double rate = double(frames) / (double(lastShown + 1'000'000'000 / 70 - origin) / 1e9);
    EXPECT_NEAR(rate, 70.0 * 7000 / 7006, 0.001);
}

}  // namespace
