// The capture tool as users run it: real files written by the real program,
// read back through FFmpeg and compared with the virtual host's own run.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "capture/media_reader.h"
#include "capture/tool_run.h"
#include "capture/scaler.h"
#include "effects/effects.h"
#include "host/image/crt_look.h"
#include "host/show_folder.h"
#include "host/virtual/virtual_host.h"
#include "main/program.h"
#include "s3m/s3m_writer.h"

namespace fs = std::filesystem;
using testing_support::DecodedMedia;

namespace {

constexpr uint64_t kUnits = host::VirtualHost::kUnitsPerSecond;
constexpr uint64_t kFrame = kUnits / 70;
// The default script's answers, spelled out so that the tests and the
// in-process reference run press the same keys.
constexpr const char* kKeys = "0.5:Space,1:Down,1.1:Left,1.2:Enter";

using namespace capture_testing;

// What the virtual host shows and plays, run in-process with the same keys,
// up to `until` seconds.
struct Reference {
    struct Shown {
        uint64_t time;
        host::Picture picture;
    };
    std::vector<Shown> shown;
    uint64_t firstLogo = 0;
    std::vector<int16_t> audio;
    uint64_t audioStart = 0;
    int rate = 0, channels = 0;
};

Reference RunReference(const fs::path& data, double until) {
    Reference ref;
    host::VirtualHost host;
    for (auto [at, key] : {std::pair{0.5, 0x3920}, {1.0, 0x50E0}, {1.1, 0x4BE0}, {1.2, 0x1C0D}})
        host.AddKeyAtSeconds(at, uint16_t(key));
    host.CaptureAudio(true);
    const uint64_t limit = uint64_t(until * kUnits);
    bool logo = false;
    host.onPicture = [&](const host::Picture& picture, host::PresentKind kind, uint64_t time) {
        if (time >= limit) {
            host.Mailbox().RequestQuit();
            return;
        }
        if (!logo && kind == host::PresentKind::Frame && !picture.textMode) {
            logo = true;
            ref.firstLogo = time;
        }
        if (logo) ref.shown.push_back({time, picture});
    };
    const fs::path previous = fs::current_path();
    fs::current_path(data);
    kestrel::RunShow(host);
    fs::current_path(previous);
    ref.audio = host.Audio();
    ref.audioStart = host.AudioStartTime();
    ref.rate = host.AudioOutFormat().rate;
    ref.channels = host.AudioOutFormat().channels;
    return ref;
}

// The window's sharp scaling, worked out here from its description: the
// picture at 4:3 as large as fits, centred; first enlarged by whole multiples
// with nearest-neighbour, then resized linearly with centres aligned.
struct Expected {
    int x = 0, y = 0, w = 0, h = 0, mx = 1, my = 1;
};

Expected Place(int picW, int picH, int outW, int outH) {
    Expected e;
    if (outW * 3 >= outH * 4) {
        e.h = outH;
        e.w = int(std::lround(outH * 4.0 / 3.0));
    } else {
        e.w = outW;
        e.h = int(std::lround(outW * 3.0 / 4.0));
    }
    e.x = (outW - e.w) / 2;
    e.y = (outH - e.h) / 2;
    e.mx = std::max(1, e.w / picW);
    e.my = std::max(1, e.h / picH);
    return e;
}

double Channel(const host::Picture& p, int px, int py, int c) {
    const uint8_t index = p.pixels[size_t(py) * size_t(p.width) + size_t(px)];
    return std::round(p.dac[size_t(index) * 3 + size_t(c)] * 255.0 / 63.0);
}

// The largest difference between a decoded frame and the expected picture.
int FrameError(const host::Picture& p, const uint8_t* bgr0, int stride, int outW, int outH) {
    const Expected e = Place(p.width, p.height, outW, outH);
    const int bigW = p.width * e.mx, bigH = p.height * e.my;
    int worst = 0;
    for (int y = 0; y < outH; ++y) {
        const uint8_t* row = bgr0 + size_t(y) * size_t(stride);
        double fy = (y - e.y + 0.5) * bigH / e.h - 0.5;
        fy = std::clamp(fy, 0.0, double(bigH - 1));
        const int y0 = int(fy), y1 = std::min(y0 + 1, bigH - 1);
        const double wy = fy - y0;
        for (int x = 0; x < outW; ++x) {
            const bool inside = x >= e.x && x < e.x + e.w && y >= e.y && y < e.y + e.h;
            for (int c = 0; c < 3; ++c) {
                double want = 0;
                if (inside) {
                    double fx = (x - e.x + 0.5) * bigW / e.w - 0.5;
                    fx = std::clamp(fx, 0.0, double(bigW - 1));
                    const int x0 = int(fx), x1 = std::min(x0 + 1, bigW - 1);
                    const double wx = fx - x0;
                    const double top = Channel(p, x0 / e.mx, y0 / e.my, c) * (1 - wx) + Channel(p, x1 / e.mx, y0 / e.my, c) * wx;
                    const double bottom = Channel(p, x0 / e.mx, y1 / e.my, c) * (1 - wx) + Channel(p, x1 / e.mx, y1 / e.my, c) * wx;
                    want = std::round(top * (1 - wy) + bottom * wy);
                }
                const int got = row[4 * x + 2 - c];  // blue, green, red, 0
                worst = std::max(worst, std::abs(got - int(want)));
                if (!inside && got != 0) worst = std::max(worst, 255);  // the bars are black, exactly
            }
        }
    }
    return worst;
}

TEST(Capture, LosslessFramesAndSamplesAreTheVirtualHostsScaledAsTheWindowDoes) {
    // 700x500 is wider than 4:3 (letterboxed), and 320x200 takes whole
    // multiples of 2 before the linear step.
    TempDir dir;
    const double until = 2.0;
    const ToolRun run = RunTool(ShippedData(), "--lossless --size 700x500 --until 2 -q --keys " + Quote(kKeys) + " " +
                                                  Quote((dir.path() / "c.mkv").string()));
    ASSERT_EQ(run.code, 0) << run.err;
    const Reference ref = RunReference(ShippedData(), until);
    ASSERT_FALSE(ref.shown.empty());
    ASSERT_EQ(ref.rate, 48000);
    ASSERT_EQ(ref.channels, 2);

    DecodedMedia media;
    std::string error;
    size_t shownIndex = 0;
    int worst = 0;
    int64_t worstFrame = -1;
    ASSERT_TRUE(testing_support::DecodeMedia(
        (dir.path() / "c.mkv").string(), media,
        [&](int64_t k, const uint8_t* pixels, int stride) {
            // What is on the screen at the frame's time: the last picture presented by then.
            const uint64_t t = ref.firstLogo + uint64_t(k) * kFrame;
            while (shownIndex + 1 < ref.shown.size() && ref.shown[shownIndex + 1].time <= t) ++shownIndex;
            const int e = FrameError(ref.shown[shownIndex].picture, pixels, stride, 700, 500);
            if (e > worst) worst = e, worstFrame = k;
        },
        error))
        << error;
    EXPECT_EQ(media.videoCodec, "ffv1");
    EXPECT_EQ(media.audioCodec, "flac");
    EXPECT_EQ(media.pixelFormat, "bgr0");
    EXPECT_EQ(media.width, 700);
    EXPECT_EQ(media.height, 500);
    EXPECT_EQ(media.rateNum * 1, 70 * media.rateDen);
    const uint64_t span = uint64_t(until * kUnits) - ref.firstLogo;
    EXPECT_EQ(media.frames, int64_t((span + kFrame - 1) / kFrame));
    EXPECT_LE(worst, 1) << "frame " << worstFrame << " is off by " << worst;

    // The samples: exactly those that the virtual time holds from the first
    // logo on, silence where the music had not started.
    ASSERT_EQ(media.sampleRate, 48000);
    ASSERT_EQ(media.channels, 2);
    const int64_t samples = int64_t(std::llround(double(span) / (kUnits / 48000)));
    ASSERT_EQ(int64_t(media.audio.size()), samples * 2);
    const int64_t offset = int64_t(std::llround((double(ref.firstLogo) - double(ref.audioStart)) / (kUnits / 48000)));
    int64_t mismatches = 0;
    for (int64_t i = 0; i < samples * 2; ++i) {
        const int64_t j = i + offset * 2;
        const int16_t want = j >= 0 && j < int64_t(ref.audio.size()) ? ref.audio[size_t(j)] : 0;
        if (media.audio[size_t(i)] != want && mismatches++ == 0)
            ADD_FAILURE() << "first differing sample " << i << " of " << samples * 2
                          << ": " << media.audio[size_t(i)] << " where the virtual host has " << want;
    }
    EXPECT_EQ(mismatches, 0);
    // The music is there, not silence.
    EXPECT_NE(std::count(media.audio.begin(), media.audio.end(), 0), std::ptrdiff_t(media.audio.size()));
}

// --crt: the window's look (host::CrtLook, checked against the window's
// shader in its own test) in the picture's place on black, on every frame;
// and through the YUV conversion into the default MP4.
TEST(Capture, TheCrtLookIsTheWindowsOnEveryFrame) {
    TempDir dir;
    const ToolRun run = RunTool(ShippedData(), "--crt --lossless --size 700x500 --until 1.8 -q --keys " + Quote(kKeys) +
                                                  " " + Quote((dir.path() / "c.mkv").string()));
    ASSERT_EQ(run.code, 0) << run.err;
    const Reference ref = RunReference(ShippedData(), 1.8);
    ASSERT_FALSE(ref.shown.empty());
    DecodedMedia media;
    std::string error;
    size_t shownIndex = 0;
    int64_t wrong = 0, firstWrong = -1;
    host::CrtLook look;
    std::vector<uint8_t> want;
    ASSERT_TRUE(testing_support::DecodeMedia(
        (dir.path() / "c.mkv").string(), media,
        [&](int64_t k, const uint8_t* pixels, int stride) {
            const uint64_t t = ref.firstLogo + uint64_t(k) * kFrame;
            while (shownIndex + 1 < ref.shown.size() && ref.shown[shownIndex + 1].time <= t) ++shownIndex;
            const host::Picture& p = ref.shown[shownIndex].picture;
            const Expected e = Place(p.width, p.height, 700, 500);
            uint32_t colour[256];
            for (int i = 0; i < 256; ++i)
                colour[i] = uint32_t(std::lround(p.dac[size_t(3 * i)] * 255.0 / 63.0)) << 16 |
                            uint32_t(std::lround(p.dac[size_t(3 * i + 1)] * 255.0 / 63.0)) << 8 |
                            uint32_t(std::lround(p.dac[size_t(3 * i + 2)] * 255.0 / 63.0));
            want.assign(size_t(700) * 500 * 4, 0);
            look.Draw(p.pixels.data(), p.width, p.height, colour, e.w, e.h, want.data() + (size_t(e.y) * 700 + size_t(e.x)) * 4,
                      700 * 4);
            for (int y = 0; y < 500; ++y)
                if (std::memcmp(pixels + size_t(y) * size_t(stride), want.data() + size_t(y) * 700 * 4, 700 * 4) != 0) {
                    if (wrong++ == 0) firstWrong = k;
                    break;
                }
        },
        error))
        << error;
    EXPECT_EQ(media.width, 700);
    EXPECT_GT(media.frames, 20);
    EXPECT_EQ(wrong, 0) << "frame " << firstWrong << " is not the CRT look of its picture";

    const ToolRun mp4 = RunTool(ShippedData(), "--crt --size 640x480 --until 1.8 -q --keys " + Quote(kKeys) + " " +
                                                   Quote((dir.path() / "c.mp4").string()));
    ASSERT_EQ(mp4.code, 0) << mp4.err;
    DecodedMedia video;
    ASSERT_TRUE(testing_support::DecodeMedia((dir.path() / "c.mp4").string(), video, nullptr, error)) << error;
    EXPECT_EQ(video.pixelFormat, "yuv420p");
    EXPECT_EQ(video.frames, media.frames);
}

}  // namespace

namespace {

// A song of one click at the start of every order, nothing else, quick
// enough that five logos and the title pass in seconds.
std::vector<uint8_t> ClickSong() {
    testing_support::S3mSong song;
    song.name = "clicks";
    song.speed = 1;
    song.tempo = 125;  // 20 ms a row, 1.28 s an order
    song.channels = 1;
    testing_support::S3mSample click;
    click.name = "click";
    for (int i = 0; i < 400; ++i) click.data.push_back(i % 8 < 4 ? 0xF8 : 0x08);
    song.samples.push_back(click);
    for (int p = 0; p < 8; ++p) {
        testing_support::S3mPattern pattern;
        pattern.rows.resize(64);
        pattern.rows[0].push_back({.channel = 0, .note = testing_support::S3mNote(5, 0), .instrument = 1, .volume = 64});
        song.patterns.push_back(pattern);
        song.orders.push_back(uint8_t(p));
    }
    return testing_support::WriteS3m(song);
}

TEST(Capture, EveryLogoChangeComesWithinOneFrameOfItsClick) {
    TempDir data, out;
    for (const char* name : {"kestrel.dat", "kestrel.inv"}) fs::copy_file(ShippedData() / name, data.path() / name);
    ASSERT_TRUE(testing_support::WriteFile((data.path() / "kestrel.s3m").string(), ClickSong()));
    const ToolRun run = RunTool(data.path(), "--lossless --size 320x240 --until 8.5 -q " +
                                                 Quote((out.path() / "sync.mkv").string()));
    ASSERT_EQ(run.code, 0) << run.err;

    DecodedMedia media;
    std::string error;
    std::vector<uint8_t> previous;
    std::vector<double> change;  // mean difference from the frame before
    ASSERT_TRUE(testing_support::DecodeMedia(
        (out.path() / "sync.mkv").string(), media,
        [&](int64_t, const uint8_t* pixels, int stride) {
            std::vector<uint8_t> frame;
            for (int y = 0; y < 240; ++y) frame.insert(frame.end(), pixels + y * stride, pixels + y * stride + 320 * 4);
            double sum = 0;
            if (!previous.empty())
                for (size_t i = 0; i < frame.size(); ++i) sum += std::abs(int(frame[i]) - int(previous[i]));
            change.push_back(sum / double(frame.size()));
            previous.swap(frame);
        },
        error))
        << error;

    // The clicks: the first loud sample after a silence.
    std::vector<double> clicks;  // seconds from the start of the video
    int64_t quietSince = -1000000;
    for (size_t i = 0; i + 1 < media.audio.size(); i += 2) {
        const int level = std::max(std::abs(int(media.audio[i])), std::abs(int(media.audio[i + 1])));
        const int64_t n = int64_t(i / 2);
        if (level > 1000) {
            if (n - quietSince > 4800) clicks.push_back(double(n) / 48000.0);
            quietSince = n;
        }
    }
    std::ostringstream trace;
    for (size_t k = 0; k < change.size(); ++k) trace << k << ":" << int(change[k]) << " ";
    // The first logo opens the video with the first click; every later click
    // brings the next logo (the sixth brings the title).
    ASSERT_GE(clicks.size(), 6u) << trace.str();
    EXPECT_LT(clicks[0], 1.0 / 70);
    for (size_t c = 1; c < 6; ++c) {
        // The biggest change of the picture near the click is the new logo.
        const size_t from = size_t(std::max(1.0, (clicks[c] - 0.25) * 70));
        size_t best = from;
        for (size_t k = from; k < change.size() && k < size_t((clicks[c] + 0.25) * 70); ++k)
            if (change[k] > change[best]) best = k;
        const double at = double(best) / 70;
        EXPECT_LE(std::abs(at - clicks[c]), 1.0 / 70 + 1e-9)
            << "click " << c << " at " << clicks[c] << " s, the picture changes at " << at << " s\n" << trace.str();
    }
}

}  // namespace

namespace {

TEST(Capture, TheSameRunGivesTheSameBytes) {
    TempDir out;
    for (const std::string name : {"a.mp4", "a.mkv", "a.webm"}) {
        const std::string lossless = name == "a.mkv" ? "--lossless " : "";
        std::string bytes[2];
        for (int i = 0; i < 2; ++i) {
            const fs::path path = out.path() / (std::to_string(i) + name);
            const ToolRun run = RunTool(ShippedData(), lossless + "--size 320x240 --until 2.5 -q " + Quote(path.string()));
            ASSERT_EQ(run.code, 0) << name << ": " << run.err;
            bytes[i] = ReadBytes(path);
        }
        EXPECT_GT(bytes[0].size(), 10000u) << name;
        EXPECT_TRUE(bytes[0] == bytes[1]) << name << " differs between two runs";
        // No version of the libraries or the encoder that made it.
        for (const char* word : {"Lavf5", "Lavc5", "x264 - core"})
            EXPECT_EQ(bytes[0].find(word), std::string::npos) << name << " names " << word;
    }
}

TEST(Capture, AnMp4StartsWithItsIndexAndHoldsH264AndAac) {
    TempDir out;
    const fs::path path = out.path() / "show.mp4";
    const ToolRun run = RunTool(ShippedData(), "--size 640x480 --until 2 -q " + Quote(path.string()));
    ASSERT_EQ(run.code, 0) << run.err;
    const std::string bytes = ReadBytes(path);
    // The index (moov) before the media (mdat), so the file plays while it downloads.
    ASSERT_NE(bytes.find("moov"), std::string::npos);
    EXPECT_LT(bytes.find("moov"), bytes.find("mdat"));
    DecodedMedia media;
    std::string error;
    ASSERT_TRUE(testing_support::DecodeMedia(path.string(), media, [](int64_t, const uint8_t*, int) {}, error));
    EXPECT_EQ(media.videoCodec, "h264");
    EXPECT_EQ(media.audioCodec, "aac");
    EXPECT_EQ(media.pixelFormat, "yuv420p");
    EXPECT_EQ(media.sampleRate, 48000);
    EXPECT_EQ(media.channels, 2);
    EXPECT_EQ(media.frames, 56);  // 0.8 s from the first logo at 1.2 s, 70 a second
}

}  // namespace

namespace {

// Every refusal: one line naming the cause, exit code 1, and nothing left in
// the output's directory (neither the file nor a temporary one).
TEST(Capture, ErrorsSayWhyExitWithOneAndLeaveNoFile) {
    TempDir out, empty, badMusic;
    for (const char* name : {"kestrel.dat", "kestrel.inv"}) fs::copy_file(ShippedData() / name, badMusic.path() / name);
    testing_support::WriteFile((badMusic.path() / "kestrel.s3m").string(), {'n', 'o', 't', ' ', 's', '3', 'm'});
    const std::string o = Quote(out.path().string()) + "/";
    struct Case {
        std::string args, env, says;
        fs::path dir = ShippedData();
    };
    std::vector<Case> cases = {
        {"/nonexistent-dir/show.mp4", "", "cannot write /nonexistent-dir/show.mp4"},
        {o + "show.avi", "", "unknown extension \".avi\""},
        {o + "show", "", "no extension"},
        {"--frobnicate " + o + "show.mp4", "", "--frobnicate"},
        {"--size 641x480 " + o + "show.mp4", "", "--size"},
        {"--until 0 " + o + "show.mp4", "", "--until"},
        {"--fps 0 " + o + "show.mp4", "", "--fps"},
        {o + "a.mp4 " + o + "b.mp4", "", "b.mp4"},
        {"--keys 1:Nope " + o + "show.mp4", "", "--keys: column 3: unknown key \"Nope\""},
        {"--keys 2:Esc,1:Esc " + o + "show.mp4", "", "--keys"},
        {"--keys @/nonexistent-script " + o + "show.mp4", "", "/nonexistent-script"},
        {"--lossless " + o + "show.mp4", "", ".mkv"},
        {o + "show.mp4", "KESTREL_FRAME_LIMIT=0", "KESTREL_FRAME_LIMIT=0"},
        {o + "show.mp4", "KESTREL_FRAME_LIMIT=fast", "KESTREL_FRAME_LIMIT"},
        {"", "", "no output"},
        {"--png " + o + "frames", "KESTREL_DATA=" + Quote(empty.path().string()), "KESTREL_DATA names this folder"},
        {"--data . --png " + o + "frames", "", "no kestrel.dat in " + empty.path().string(), empty.path()},
        {o + "show.mkv", "", "Invalid or unsupported module", badMusic.path()},
        {"--whole " + o + "show.mkv", "", "Invalid or unsupported module", badMusic.path()},
        {"--keys 0.5:Space,1:Esc " + o + "show.mp4", "", "User exit!"},
        {"--until 0.8 " + o + "show.mp4", "", "before its first picture"},
    };
    // Nowhere to be found, unless this machine has the show installed where
    // the build would install it.
    if (!fs::exists(fs::path(host::InstalledShowFolders().back()) / "kestrel.dat"))
        cases.push_back({"--png " + o + "frames", "", "neither in the current folder nor in", empty.path()});
    for (const Case& c : cases) {
        const ToolRun run = RunTool(c.dir, c.args, c.env);
        EXPECT_EQ(run.code, 1) << c.args;
        EXPECT_EQ(run.err.rfind("kestrel-capture: ", 0), 0u) << c.args << ": " << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << c.args << ": " << run.err;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << c.args << ": " << run.err;
        EXPECT_TRUE(out.Names().empty()) << c.args << " left " << out.Names().front();
    }

    // An existing file is kept unless --force says otherwise.
    testing_support::WriteFile((out.path() / "show.mp4").string(), {'m', 'i', 'n', 'e'});
    ToolRun run = RunTool(ShippedData(), "--until 1.5 " + o + "show.mp4");
    EXPECT_EQ(run.code, 1);
    EXPECT_NE(run.err.find("exists: add --force"), std::string::npos) << run.err;
    EXPECT_EQ(ReadBytes(out.path() / "show.mp4"), "mine");
    EXPECT_EQ(out.Names(), std::vector<std::string>{"show.mp4"});
    run = RunTool(ShippedData(), "--force --size 320x240 --until 1.5 -q " + o + "show.mp4");
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_GT(ReadBytes(out.path() / "show.mp4").size(), 1000u);
    EXPECT_EQ(out.Names(), std::vector<std::string>{"show.mp4"});
}

}  // namespace

namespace {

// Ctrl+C in the middle: the partial file goes, nothing is left.
TEST(Capture, AnInterruptedCaptureLeavesNothing) {
    TempDir out;
    const fs::path path = out.path() / "show.mkv";
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The child can only report by its exit code: 127 for any step that fails.
        if (::chdir(ShippedData().c_str()) != 0 || !std::freopen("/dev/null", "w", stderr)) ::_exit(127);
        ::execl(Tool().c_str(), "kestrel-capture", "-q", "--lossless", "--size", "320x240", path.c_str(), nullptr);
        ::_exit(127);
    }
    // Wait until the capture is writing (its temporary file is there), then interrupt it.
    for (int i = 0; i < 3000 && out.Names().empty(); ++i) ::usleep(10000);
    ASSERT_FALSE(out.Names().empty()) << "the capture never started writing";
    ::kill(child, SIGINT);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 130);
    EXPECT_TRUE(out.Names().empty()) << out.Names().front();
}

}  // namespace

namespace {

// The YUV frames the lossy encoders take are the RGB frames in BT.709 limited
// range (chroma the mean of each 2x2 block), within rounding.
TEST(Capture, YuvFramesAreTheRgbFramesInBt709) {
    host::Picture picture;
    picture.width = 320;
    picture.height = 200;
    uint32_t seed = 12345;
    auto next = [&seed] { return seed = seed * 1664525u + 1013904223u, uint8_t(seed >> 24); };
    picture.pixels.resize(320 * 200);
    for (uint8_t& p : picture.pixels) p = next();
    for (uint8_t& v : picture.dac) v = next() & 63;
    const int w = 702, h = 500;  // letterboxed, with an odd left edge
    capture::Scaler scaler(w, h);
    std::vector<uint8_t> rgb(size_t(w) * h * 4), yuv(size_t(w) * h * 3 / 2);
    scaler.Scale(picture, rgb.data(), w * 4);
    uint8_t* planes[3] = {yuv.data(), yuv.data() + w * h, yuv.data() + w * h + w * h / 4};
    const int strides[3] = {w, w / 2, w / 2};
    scaler.ScaleYuv420(picture, planes, strides);
    int worstY = 0, worstC = 0;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const uint8_t* p = &rgb[(size_t(y) * w + x) * 4];
            const double luma = 0.2126 * p[2] + 0.7152 * p[1] + 0.0722 * p[0];
            worstY = std::max(worstY, int(std::abs(planes[0][y * w + x] - (16 + 219 * luma / 255)) + 0.5));
        }
    }
    for (int y = 0; y < h / 2; ++y) {
        for (int x = 0; x < w / 2; ++x) {
            double cb = 0, cr = 0;
            for (int k = 0; k < 4; ++k) {
                const uint8_t* p = &rgb[(size_t(2 * y + k / 2) * w + 2 * x + k % 2) * 4];
                const double luma = 0.2126 * p[2] + 0.7152 * p[1] + 0.0722 * p[0];
                cb += 128 + 224 * (p[0] - luma) / (255 * 1.8556);
                cr += 128 + 224 * (p[2] - luma) / (255 * 1.5748);
            }
            worstC = std::max(worstC, int(std::abs(planes[1][y * (w / 2) + x] - cb / 4) + 0.5));
            worstC = std::max(worstC, int(std::abs(planes[2][y * (w / 2) + x] - cr / 4) + 0.5));
        }
    }
    EXPECT_LE(worstY, 1);
    EXPECT_LE(worstC, 1);
    // The bars: black in limited range.
    EXPECT_EQ(planes[0][0], 16);
    EXPECT_EQ(planes[1][0], 128);
    EXPECT_EQ(planes[2][0], 128);
}

}  // namespace
