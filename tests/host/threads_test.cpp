// The two hand-offs between the show's thread and the host's, each with both
// sides running at once. The ThreadSanitizer build runs these to see that
// nothing is shared outside them; here they check what crosses arrives whole
// and in order.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "host/keyboard_buffer.h"
#include "host/mailbox.h"

namespace {

TEST(Threads, KeysCrossInOrderWhileBothSidesRun) {
    host::KeyboardBuffer keys;
    constexpr int kKeys = 20000;
    std::thread host([&] {
        for (int i = 1; i <= kKeys;) {
            if (keys.Push(uint16_t(i))) ++i;
            else std::this_thread::yield();  // full: the show takes some first
        }
    });
    int expected = 1;
    while (expected <= kKeys) {
        if (keys.Count() > 0 && keys.Peek().has_value()) {
            const std::optional<uint16_t> key = keys.Pop();
            ASSERT_TRUE(key.has_value());
            ASSERT_EQ(*key, uint16_t(expected));
            ++expected;
        } else {
            std::this_thread::yield();
        }
    }
    host.join();
    EXPECT_EQ(keys.Count(), 0);
}

TEST(Threads, EveryPictureTakenIsOnePublishedWholeAndNewerThanTheLast) {
    host::FrameMailbox box;
    std::atomic<bool> stop{false};
    // The show presents frames as fast as it can, copying one only when asked.
    std::thread show([&] {
        for (int frame = 1; !stop;) {
            if (!(box.Requests() & host::kWantPicture)) {
                std::this_thread::yield();
                continue;
            }
            ++frame;
            host::Picture& p = box.Fill();
            p.width = frame;  // the number of the copy rides along
            p.height = 1;
            p.pixels.assign(256, uint8_t(frame));
            p.dac.fill(uint8_t(frame % 64));
            box.Publish();
        }
    });
    // Stops and joins the show however the test ends.
    struct Join {
        std::atomic<bool>& stop;
        std::thread& thread;
        ~Join() {
            stop = true;
            thread.join();
        }
    } join{stop, show};
    host::Picture shown;
    int last = 0;
    for (int taken = 0; taken < 500;) {
        box.Ask();
        if (!box.Take(shown)) {
            std::this_thread::yield();
            continue;
        }
        ++taken;
        const int frame = shown.width;
        ASSERT_GT(frame, last);  // never the same picture twice, never an older one
        ASSERT_EQ(shown.pixels.size(), 256u);
        for (uint8_t v : shown.pixels) ASSERT_EQ(v, uint8_t(frame));
        ASSERT_EQ(shown.dac[767], uint8_t(frame % 64));
        last = frame;
    }
}

}  // namespace
