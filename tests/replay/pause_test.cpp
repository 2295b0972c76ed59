// Pause holds the whole machine: a show paused in the logos and again in the
// invitation shows the same frames at the same machine times, with the same
// music samples in the same order, as the same show never paused.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <vector>

#include "effects/effects.h"
#include "host/virtual/virtual_host.h"
#include "main/program.h"

namespace fs = std::filesystem;

namespace {

constexpr uint16_t kSpace = 0x3920, kEnter = 0x1C0D, kEsc = 0x011B, kA = 0x1E61, kPgDn = 0x51E0;
constexpr uint64_t kSecond = host::VirtualHost::kUnitsPerSecond;

struct ShowRun {
    std::vector<host::VirtualHost::Captured> frames;
    std::vector<int16_t> audio;
    uint64_t invitationStart = 0;
    uint64_t end = 0, outsideEnd = 0;
    std::string out;
};

ShowRun Show(const std::vector<std::pair<uint64_t, uint64_t>>& pauses) {
    host::VirtualHost host;
    host.CaptureAudio(true);
    host.AddKey(kSecond / 2, kSpace);
    host.AddKey(kSecond, kEnter);
    host.AddKey(5 * kSecond, kA);  // on to the invitation
    for (auto [at, length] : pauses) host.AddPause(at, length);
    ShowRun run;
    host.onPicture = [&](const host::Picture&, host::PresentKind, uint64_t time) {
        if (effects::CurrentPhase == effects::Phase::Invitation && !run.invitationStart) {
            run.invitationStart = time;
            host.AddKey(time + kSecond, kPgDn);
            host.AddKey(time + 3 * kSecond, kEsc);
        }
    };
    const fs::path previous = fs::current_path();
    fs::current_path(fs::path(KESTREL_SOURCE_DIR) / "data");
    kestrel::RunShow(host);
    fs::current_path(previous);
    run.frames = host.Captures();
    run.audio = host.Audio();
    run.end = host.Now();
    run.outsideEnd = host.OutsideNow();
    run.out = host.Stdout();
    return run;
}

TEST(Pause, HoldsTheMachineWithoutChangingAFrameOrASample) {
    const ShowRun plain = Show({});
    ASSERT_GE(plain.invitationStart, 5 * kSecond);
    ASSERT_GT(plain.audio.size(), 44100u * 2 * 5);
    const ShowRun paused = Show({{3 * kSecond + 12345, 7 * kSecond}, {plain.invitationStart + 2 * kSecond, 4 * kSecond}});

    EXPECT_EQ(paused.outsideEnd - paused.end, 11 * kSecond);  // both pauses happened
    EXPECT_EQ(paused.end, plain.end);
    ASSERT_EQ(paused.frames.size(), plain.frames.size());
    for (size_t i = 0; i < plain.frames.size(); ++i) {
        ASSERT_EQ(paused.frames[i].time, plain.frames[i].time) << "present " << i;
        ASSERT_EQ(paused.frames[i].kind, plain.frames[i].kind) << "present " << i;
        ASSERT_EQ(paused.frames[i].hash, plain.frames[i].hash) << "present " << i;
    }
    ASSERT_EQ(paused.audio.size(), plain.audio.size());
    const auto differ = std::mismatch(plain.audio.begin(), plain.audio.end(), paused.audio.begin());
    EXPECT_EQ(differ.first, plain.audio.end()) << "samples differ from " << (differ.first - plain.audio.begin());
    // The exit report's frame rate counts the machine's time only.
    EXPECT_EQ(paused.out, plain.out);
}

}  // namespace
