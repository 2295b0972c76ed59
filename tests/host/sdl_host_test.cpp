#include "host/window/sdl_host.h"

#include "display/display.h"
#include "pc/pc.h"
#include "pc/video.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <utility>
#include <atomic>
#include <chrono>
#include <thread>

namespace {

struct LayoutCase {
    const char* what;
    int picW, picH;
    bool crt4x3;
    int outW, outH;
    bool integerScale;
    int scaleX, scaleY;
    host::ScreenRect dest;
};

const LayoutCase kLayouts[] = {
    // Sharp: letterbox at the picture's shape, whole multiples that fit inside.
    {"320x200 at 4:3 fills a 4:3 window", 320, 200, true, 1280, 960, false, 4, 4, {0, 0, 1280, 960}},
    {"320x200 at 4:3, wide window: bars left and right", 320, 200, true, 1000, 500, false, 2, 2, {166, 0, 667, 500}},
    {"320x200 at 4:3, tall window: bars top and bottom", 320, 200, true, 700, 900, false, 2, 2, {0, 187, 700, 525}},
    {"320x200 square pixels", 320, 200, false, 1280, 960, false, 4, 4, {0, 80, 1280, 800}},
    {"640x480 is 4:3 already", 640, 480, false, 1280, 1024, false, 2, 2, {0, 32, 1280, 960}},
    {"720x400 text at 4:3", 720, 400, true, 1280, 960, false, 1, 2, {0, 0, 1280, 960}},
    {"window smaller than the picture", 640, 480, false, 320, 240, false, 1, 1, {0, 0, 320, 240}},
    // Integer: whole multiples as they are, as near the shape as they come.
    {"integer 320x200 at 4:3", 320, 200, true, 1280, 960, true, 3, 4, {160, 80, 960, 800}},
    {"integer 320x200 at 4:3, full HD", 320, 200, true, 1920, 1080, true, 4, 5, {320, 40, 1280, 1000}},
    {"integer 320x200 at 4:3, narrow", 320, 200, true, 1000, 1000, true, 3, 4, {20, 100, 960, 800}},
    {"integer 320x200 square", 320, 200, false, 1000, 700, true, 3, 3, {20, 50, 960, 600}},
    {"integer 720x400 text at 4:3", 720, 400, true, 1280, 960, true, 1, 2, {280, 80, 720, 800}},
    {"integer, picture larger than window", 640, 480, false, 400, 300, true, 1, 1, {-120, -90, 640, 480}},
};

TEST(LayOutPicture, LetterboxesAndScales) {
    for (const LayoutCase& c : kLayouts) {
        const host::ScreenLayout got =
            host::LayOutPicture(c.picW, c.picH, c.crt4x3, c.outW, c.outH, c.integerScale);
        EXPECT_EQ(got.scaleX, c.scaleX) << c.what;
        EXPECT_EQ(got.scaleY, c.scaleY) << c.what;
        EXPECT_EQ(got.dest.x, c.dest.x) << c.what;
        EXPECT_EQ(got.dest.y, c.dest.y) << c.what;
        EXPECT_EQ(got.dest.w, c.dest.w) << c.what;
        EXPECT_EQ(got.dest.h, c.dest.h) << c.what;
    }
}

}  // namespace

namespace {

struct EnvCase {
    const char* scale;
    const char* fullscreen;
    const char* aspect;
    const char* integer;
    const char* frameLimit;
    int scaleWanted;
    bool fullscreenWanted, aspectWanted, integerWanted;
    int frameLimitWanted;
    int warnings;
};

TEST(WindowSettingsFromEnv, ReadsValuesAndWarnsOncePerBadOne) {
    const EnvCase cases[] = {
        {nullptr, nullptr, nullptr, nullptr, nullptr, 2, false, true, false, 70, 0},
        {"3", "1", "0", "1", "0", 3, true, false, true, 0, 0},
        {"", "", "", "", "", 2, false, true, false, 70, 0},
        {"0", "2", "yes", "1 ", "-1", 2, false, true, false, 70, 5},
        {"17", "0", "1", "0", "35", 2, false, true, false, 35, 1},
        {"2x", nullptr, nullptr, nullptr, "70fps", 2, false, true, false, 70, 2},
    };
    unsetenv("KESTREL_KEYS");
    for (const EnvCase& c : cases) {
        const std::pair<const char*, const char*> vars[] = {{"KESTREL_SCALE", c.scale},
                                                            {"KESTREL_FULLSCREEN", c.fullscreen},
                                                            {"KESTREL_ASPECT", c.aspect},
                                                            {"KESTREL_INTEGER_SCALE", c.integer},
                                                            {"KESTREL_FRAME_LIMIT", c.frameLimit}};
        for (auto [name, value] : vars)
            value ? setenv(name, value, 1) : unsetenv(name);
        testing::internal::CaptureStderr();
        const host::WindowSettings got = host::WindowSettingsFromEnv();
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(got.scale, c.scaleWanted) << err;
        EXPECT_EQ(got.fullscreen, c.fullscreenWanted) << err;
        EXPECT_EQ(got.aspect4x3, c.aspectWanted) << err;
        EXPECT_EQ(got.integerScale, c.integerWanted) << err;
        EXPECT_EQ(got.frameLimit, c.frameLimitWanted) << err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), c.warnings) << err;
    }
    unsetenv("KESTREL_FRAME_LIMIT");

    // A key script is taken whole or refused with where it went wrong.
    setenv("KESTREL_KEYS", "1.0:Space,2.0:Enter", 1);
    host::WindowSettings good = host::WindowSettingsFromEnv();
    EXPECT_TRUE(good.keysError.empty()) << good.keysError;
    EXPECT_EQ(good.keys.size(), 2u);
    setenv("KESTREL_KEYS", "1.0:Space,2.0:Entr", 1);
    host::WindowSettings bad = host::WindowSettingsFromEnv();
    EXPECT_EQ(bad.keysError.rfind("KESTREL_KEYS: column 15: unknown key \"Entr\"", 0), 0u) << bad.keysError;
    EXPECT_TRUE(bad.keys.empty());
    unsetenv("KESTREL_KEYS");
}

}  // namespace

namespace {

void CountFrames(void* counter, int16_t* out, int frames) {
    std::fill(out, out + 2 * frames, int16_t(0));
    static_cast<std::atomic<uint64_t>*>(counter)->fetch_add(uint64_t(frames));
}
void CountTick(void* counter) { static_cast<std::atomic<int>*>(counter)->fetch_add(1); }

// "No sound" has no device to pace it: the host's own thread renders as the
// clock goes, so the music and its positions go on in real time; the timer
// ticks on its own thread. Neither runs after it is stopped. The bounds are
// wide: this is about running at all and stopping, not about speed.
TEST(SdlHostSound, SilentOutputAndTimerRunOnTheClockAndStop) {
    host::SdlHost sdl(host::WindowSettings{});
    std::atomic<uint64_t> rendered{0};
    std::atomic<int> ticks{0};
    host::Host::AudioFormat format;
    format.rate = 44100;
    std::string error;
    ASSERT_TRUE(sdl.OpenAudio("", true, format, &CountFrames, &rendered, error)) << error;
    ASSERT_TRUE(sdl.StartTimer(70000, &CountTick, &ticks));
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    const uint64_t heard = sdl.AudioFramesHeard();
    sdl.StopTimer();
    sdl.CloseAudio();
    const uint64_t renderedAtStop = rendered.load();
    const int ticksAtStop = ticks.load();
    EXPECT_GT(renderedAtStop, 44100u / 10);
    EXPECT_LE(heard, renderedAtStop);
    EXPECT_GT(ticksAtStop, 7);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(rendered.load(), renderedAtStop);
    EXPECT_EQ(ticks.load(), ticksAtStop);
}

}  // namespace

#include <sys/resource.h>

#include <fstream>

namespace {

// A machine at its limit (of processes, of memory) gives no thread: the
// timer and the "no sound" output say so, and the sound system turns that
// into its own error, where std::thread would have ended the program.
void StartThreadsUnderATightLimit() {
    host::SdlHost sdl(host::WindowSettings{});
    long pages = 0;
    std::ifstream("/proc/self/statm") >> pages;
    const rlim_t now = rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE));
    const rlimit tight{now + (1u << 20), RLIM_INFINITY};
    if (setrlimit(RLIMIT_AS, &tight) != 0) std::_Exit(3);
    std::atomic<int> ticks{0};
    const bool timer = sdl.StartTimer(70000, &CountTick, &ticks);
    std::atomic<uint64_t> rendered{0};
    host::Host::AudioFormat format;
    std::string error;
    const bool audio = sdl.OpenAudio("", true, format, &CountFrames, &rendered, error);
    std::_Exit(!timer && !audio && !error.empty() ? 0 : 1);
}

TEST(SdlHostSound, NoThreadToBeHadIsAnAnswerNotACrash) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's own memory wants room that the limit takes away";
#endif
    // A process of its own, so no stack that an earlier test's thread left
    // in the C library's cache can stand in for a new one.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(StartThreadsUnderATightLimit(), testing::ExitedWithCode(0), "");
}

}  // namespace

namespace {

// The window's picture, asked for at each point of the logos' frame loop:
// never a frame's pixels under the next frame's palette, the mixed state that
// stands between the loop's palette upload and its copy of the pixels.
TEST(SdlHostPictures, TakenWhereTheScreenHoldsAWholeFrame) {
    host::WindowSettings settings;
    settings.frameLimit = 700;  // paced, and quick
    host::SdlHost sdl(settings);
    pc::Reset(sdl, pc::Vbe20Card());
    display::ResetDisplay();
    pc::Regs regs;
    regs.eax = 0x13;
    pc::Int10(regs);
    auto palette = [](uint8_t v) {
        display::Palette p;
        p.fill(v);
        return p;
    };
    std::vector<uint8_t> frame(display::kFrame320Bytes + display::kFrameTail);
    auto present = [&](uint8_t v) {
        std::fill(frame.begin(), frame.end(), v);
        display::PresentFrame320(frame.data());
    };
    host::Picture got;
    auto take = [&] { return sdl.Mailbox().Take(got); };
    auto holds = [&](uint8_t pixel, uint8_t colour) {
        return got.pixels.size() == 64000u && got.pixels[0] == pixel && got.pixels[63999] == pixel &&
               got.dac[0] == colour && got.dac[767] == colour;
    };

    display::UploadPalette(palette(10));
    present(1);
    // Asked while the show is between frames; the next frame begins with its palette.
    sdl.Mailbox().Ask();
    display::UploadPalette(palette(20));
    EXPECT_FALSE(take()) << "taken at the palette that begins the next frame";
    present(2);
    ASSERT_TRUE(take());
    EXPECT_TRUE(holds(2, 20)) << int(got.pixels[0]) << " under " << int(got.dac[0]);

    // A palette alone before a wait, as the title pulses: a whole state.
    sdl.Mailbox().Ask();
    display::UploadPalette(palette(30));
    pc::Idle();
    ASSERT_TRUE(take());
    EXPECT_TRUE(holds(2, 30));
    // Palettes one after another, as a fade: each is a whole state.
    sdl.Mailbox().Ask();
    display::UploadPalette(palette(40));
    ASSERT_TRUE(take());
    EXPECT_TRUE(holds(2, 40));
}

}  // namespace
