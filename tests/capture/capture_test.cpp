// The capture tool as users run it: real files written by the real program,
// read back through FFmpeg and compared with the virtual host's own run.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "capture/media_reader.h"
#include "effects/effects.h"
#include "host/virtual_host.h"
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

fs::path Tool() { return fs::path(KESTREL_BUILD_DIR) / "kestrel-capture"; }
fs::path ShippedData() { return fs::path(KESTREL_SOURCE_DIR) / "data"; }

struct ToolRun {
    int code = -1;
    std::string err;
};

std::string Quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// Runs the tool in `dir` with `args` (already quoted where needed).
ToolRun RunTool(const fs::path& dir, const std::string& args, const std::string& env = "") {
    const fs::path errFile = fs::temp_directory_path() / ("kestrel-capture-err-" + std::to_string(::getpid()));
    const std::string command = "cd " + Quote(dir.string()) + " && " + env + " " + Quote(Tool().string()) + " " +
                                args + " 2>" + Quote(errFile.string()) + " </dev/null";
    const int status = std::system(command.c_str());
    ToolRun run;
    run.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ifstream in(errFile);
    std::stringstream text;
    text << in.rdbuf();
    run.err = text.str();
    fs::remove(errFile);
    return run;
}

class TempDir {
public:
    TempDir() {
        std::string pattern = (fs::temp_directory_path() / "kestrel-capture-test-XXXXXX").string();
        path_ = ::mkdtemp(pattern.data());
    }
    ~TempDir() { fs::remove_all(path_); }
    const fs::path& path() const { return path_; }
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(path_)) names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

private:
    fs::path path_;
};

std::string ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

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

}  // namespace
