// The capture's run: the show's files found, the outputs opened, the show
// played on the virtual host into the timeline, and the outputs kept only
// when the whole run succeeded.
#include "capture/capture.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <numeric>
#include <sstream>
#include <vector>

extern "C" {
#include <libavutil/log.h>
}

#include <libopenmpt/libopenmpt.hpp>

#include "capture/key_plan.h"
#include "capture/pending_path.h"
#include "capture/progress.h"
#include "capture/sink.h"
#include "capture/timeline.h"
#include "effects/effects.h"
#include "host/key_script.h"
#include "host/plain_file.h"
#include "host/show_folder.h"
#include "host/virtual/virtual_host.h"
#include "main/program.h"

namespace fs = std::filesystem;

namespace capture {

namespace {

constexpr uint64_t kUnits = host::VirtualHost::kUnitsPerSecond;

std::atomic<int> gSignal{0};
extern "C" void OnSignal(int sig) { gSignal.store(sig); }

// The video's frame rate at most, the machine's as --fps's.
constexpr long kMostFramesASecond = 1000;

// A WAV file counts its bytes in 32 bits.
constexpr uint64_t kLargestWavData = 0xFFFFFFFFull - 36;
constexpr uint64_t kWavBytesASecond = 48000 * 2 * 2;

// The module's length once through, as libopenmpt plays it: how long a phase
// that waits for the music can take.
double ModuleSeconds(const fs::path& path) {
    std::vector<uint8_t> bytes;
    if (std::FILE* f = host::OpenPlainFileStream(path.c_str())) {
        uint8_t chunk[65536];
        size_t n;
        while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) bytes.insert(bytes.end(), chunk, chunk + n);
        std::fclose(f);
    }
    try {
        std::ostringstream quiet;
        openmpt::module module(bytes, quiet);
        const double seconds = module.get_duration_seconds();
        return std::isfinite(seconds) && seconds > 0 ? seconds : 0;
    } catch (...) {
        return 0;  // the show says what is wrong with it
    }
}

// The show waits for the music (the logos, the title) or for keys (the
// prompt, the sound set-up). A phase that lasts far longer than the module
// once through waits for something that never comes: a module that loops
// inside a logo's order, a key script that never answers the prompt.
class StuckWatch {
public:
    // `lastKey`: when the key script's last key comes (0 for none); a key
    // still to come can move the show on.
    StuckWatch(double moduleSeconds, uint64_t lastKey)
        : moduleSeconds_(moduleSeconds), limit_(uint64_t((2 * moduleSeconds + 60) * double(kUnits))),
          lastKey_(lastKey) {}

    bool Stuck(uint64_t time) {
        const effects::Phase phase = effects::CurrentPhase;
        if (phase != phase_) {
            phase_ = phase;
            since_ = time;
        }
        if (!why_.empty() || phase == effects::Phase::Invitation || phase == effects::Phase::FadeOut ||
            time <= std::max(since_, lastKey_) + limit_)
            return false;
        char seconds[32], module[32];
        std::snprintf(seconds, sizeof seconds, "%.0f", double(time - since_) / double(kUnits));
        std::snprintf(module, sizeof module, "%.0f", moduleSeconds_);
        why_ = phase == effects::Phase::Start
                   ? std::string("the show has waited at its start (the prompt, the sound set-up) for ") + seconds +
                         " s of virtual time: the key script never moves it on; nothing written"
                   : std::string("the show has stayed in ") +
                         (phase == effects::Phase::Logos ? "the logos" : "the title") + " for " + seconds +
                         " s of virtual time, more than twice the module's length (" + module +
                         " s): the module keeps it there (kestrel-pack check names the order and row where it "
                         "loops); nothing written";
        return true;
    }
    const std::string& Why() const { return why_; }

private:
    double moduleSeconds_;
    uint64_t limit_;
    uint64_t lastKey_;
    effects::Phase phase_ = effects::Phase::Start;
    uint64_t since_ = 0;
    std::string why_;
};

// Two outputs on one file, or an output on one of the show's own files:
// refused before any work, where the later rename would have lost one.
bool OutputsApart(const Options& options, const fs::path& dataDir, std::string& error) {
    struct Place {
        std::string label;
        fs::path path;
    };
    std::vector<Place> places;
    auto add = [&](const std::string& label, const std::string& given, bool directory) {
        if (given.empty()) return true;
        fs::path real;
        if (!PendingPath::Resolve(given, directory, real, error)) return false;
        std::error_code ec;
        const fs::path canonical = fs::weakly_canonical(real, ec);
        places.push_back({label + " " + given, ec ? real : canonical});
        return true;
    };
    if (!add("OUTPUT", options.output, false) || !add("--wav", options.wavPath, false) ||
        !add("--png", options.pngDir, true) || !add("--raw", options.rawDir, true))
        return false;
    const size_t outputs = places.size();
    for (const char* name : {"kestrel.dat", "kestrel.s3m", "kestrel.inv"}) {
        std::error_code ec;
        const fs::path show = dataDir / name;
        const fs::path canonical = fs::weakly_canonical(show, ec);
        places.push_back({std::string("the show's own ") + name, ec ? show : canonical});
    }
    places.push_back({"the show's folder", dataDir});
    for (size_t i = 0; i < outputs; ++i) {
        for (size_t j = i + 1; j < places.size(); ++j) {
            if (places[i].path != places[j].path) continue;
            error = places[i].label + " is " + (j < outputs ? places[j].label + " as well" : places[j].label) +
                    ": give each output a name of its own; nothing written";
            return false;
        }
    }
    return true;
}

std::string LastLine(const std::string& text) {
    size_t end = text.find_last_not_of("\r\n ");
    if (end == std::string::npos) return {};
    size_t begin = text.find_last_of('\n', end);
    begin = begin == std::string::npos ? 0 : begin + 1;
    return text.substr(begin, end - begin + 1);
}

}  // namespace

bool MachineRateFromEnv(int& rate, std::string& error) {
    rate = 70;
    const char* text = std::getenv("KESTREL_FRAME_LIMIT");
    if (!text || !*text) return true;
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(text, &end, 10);
    if (errno != 0 || *end != '\0' || value < 0) {
        error = std::string("KESTREL_FRAME_LIMIT=\"") + text + "\" is not a whole number of frames a second";
        return false;
    }
    if (value > kMostFramesASecond) {
        error = std::string("KESTREL_FRAME_LIMIT=") + text + ": the capture records at most " +
                std::to_string(kMostFramesASecond) + " frames a second, as --fps";
        return false;
    }
    if (value == 0) {
        error = "KESTREL_FRAME_LIMIT=0 is the unpaced machine, which has no frame rate to record: unset it or give a "
                "rate such as 70";
        return false;
    }
    rate = int(value);
    return true;
}

int Run(const Options& options) {
    auto fail = [](const std::string& message) {
        std::fprintf(stderr, "kestrel-capture: %s\n", message.c_str());
        return 1;
    };
    std::string error;

    // From here on Ctrl+C ends the run in order: the show stops at its next
    // picture and whatever was written is removed.
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaction(sig, &action, nullptr);
    // Past the file size limit a write fails with EFBIG and is reported like
    // a full disk, the temporary file removed; the signal would kill us first.
    signal(SIGXFSZ, SIG_IGN);

    // Keys first: "@FILE" is read from where the user stands.
    std::vector<host::ScriptedKey> keys;
    if (!options.keys.empty() && !host::LoadKeyScript(options.keys, "--keys", keys, error)) return fail(error);

    // The show's files where kestrel finds them (KESTREL_DATA, the current
    // folder, the installed share/kestrel), unless --data names a folder.
    fs::path dataDir;
    const char* fromEnv = std::getenv("KESTREL_DATA");
    if (!options.dataDir.empty()) {
        dataDir = options.dataDir;
    } else {
        const std::vector<std::string> installed = host::InstalledShowFolders();
        std::error_code ec;
        const fs::path here = fs::current_path(ec);
        if (ec) return fail("the current folder is gone (" + ec.message() + "): start the capture in another one");
        const auto found = host::FindShowFolder(fromEnv, here.string(), installed);
        if (!found)
            return fail("the show's files (kestrel.dat, kestrel.s3m, kestrel.inv) are neither in the current folder nor "
                        "in " + (installed.empty() ? std::string("the installed share/kestrel") : installed.back()) +
                        ": --data names their folder");
        dataDir = *found;
    }
    {
        std::error_code ec;
        dataDir = fs::absolute(dataDir, ec).lexically_normal();
        if (!dataDir.has_filename() && dataDir.has_relative_path()) dataDir = dataDir.parent_path();  // "x/." read "x/"
    }
    const bool fromSetting = options.dataDir.empty() && fromEnv && *fromEnv;
    for (const char* name : {"kestrel.dat", "kestrel.s3m", "kestrel.inv"}) {
        std::error_code ec;
        if (!fs::is_regular_file(dataDir / name, ec))
            return fail("no " + std::string(name) + " in " + dataDir.string() + " (the show needs kestrel.dat, kestrel.s3m " +
                        "and kestrel.inv; " +
                        (fromSetting ? "KESTREL_DATA names this folder, --data another" : "--data names their folder") +
                        ")");
    }

    if (!OutputsApart(options, dataDir, error)) return fail(error);
    if (!options.wavPath.empty() && options.until > 0 &&
        options.until * double(kWavBytesASecond) > double(kLargestWavData))
        return fail("--wav: " + std::to_string(int64_t(options.until)) + " s of sound is more than a WAV file holds " +
                    "(4 GiB, " + std::to_string(kLargestWavData / kWavBytesASecond) +
                    " s at 48 kHz stereo); record the sound in the video, or a shorter --until");

    // The machine's exact rate: one frame per frame period.
    const uint64_t period =
        options.fps > 0 ? 0 : (kUnits + uint64_t(options.machineRate) / 2) / uint64_t(options.machineRate);
    int rateNum = options.fps, rateDen = 1;
    if (options.fps == 0) {
        const uint64_t g = std::gcd(kUnits, period);
        rateNum = int(kUnits / g);
        rateDen = int(period / g);
    }

    // Every output under a temporary name until the whole run has succeeded.
    av_log_set_level(AV_LOG_ERROR);
    std::vector<std::unique_ptr<Sink>> sinks;
    bool videoYuv = false;
    if (!options.output.empty()) {
        if (!sinks.emplace_back(OpenVideoSink(options, rateNum, rateDen, error))) return fail(error);
        videoYuv = sinks.back()->Wants().yuv;
    }
    if (!options.wavPath.empty() && !sinks.emplace_back(OpenWavSink(options, error))) return fail(error);
    if (!options.pngDir.empty() && !sinks.emplace_back(OpenPngSink(options, error))) return fail(error);
    if (!options.rawDir.empty() && !sinks.emplace_back(OpenRawSink(options, videoYuv, error))) return fail(error);
    std::vector<Sink*> outputs;
    for (const auto& sink : sinks) outputs.push_back(sink.get());
    const auto abandon = [&sinks] {
        for (const auto& sink : sinks) sink->Abandon();
    };

    host::VirtualHost host;
    host.SetHashFrames(false);
    host.SetFramePeriod(period > 0 ? period : (kUnits + 35) / 70);
    KeyPlan keyPlan(host, options.keys.empty() ? nullptr : &keys, dataDir, options.until);
    ProgressLine progress(!options.quiet);
    Timeline timeline(options, host, outputs, keyPlan, progress, gSignal);
    uint64_t lastKey = uint64_t(1.2 * double(kUnits));  // the default script's last answer
    if (!options.keys.empty()) {
        lastKey = 0;
        for (const host::ScriptedKey& key : keys) lastKey = std::max(lastKey, uint64_t(double(key.timeNs) * double(kUnits) / 1e9));
    }
    StuckWatch stuck(ModuleSeconds(dataDir / "kestrel.s3m"), lastKey);
    host.onPicture = [&](const host::Picture& picture, host::PresentKind kind, uint64_t time) {
        timeline.OnPicture(picture, kind, time);
        if (stuck.Stuck(time)) host.Mailbox().RequestQuit();
    };
    host.onAudio = [&timeline](const int16_t* samples, int frames) { timeline.OnAudio(samples, frames); };

    std::error_code ec;
    const fs::path previous = fs::current_path(ec);
    fs::current_path(dataDir, ec);
    if (ec) {
        abandon();
        return fail("cannot go into " + dataDir.string() + ": " + ec.message());
    }
    kestrel::RunShow(host);
    if (!previous.empty()) fs::current_path(previous, ec);
    const bool finished = timeline.Finish(host.Now());

    if (timeline.Interrupted() || gSignal.load() != 0) {
        abandon();
        std::fprintf(stderr, "%skestrel-capture: interrupted; nothing written\n", progress.Shown() ? "\n" : "");
        return 130;
    }
    std::string why;
    if (!stuck.Why().empty()) why = stuck.Why();
    else if (!finished) why = timeline.Error();
    else if (!timeline.ReachedShow() && timeline.EndedTheShow())
        why = "--until ends the show before its first picture: nothing to record";
    else if (!timeline.ReachedShow()) {
        std::string last = LastLine(host.Stderr());
        if (last.empty()) last = LastLine(host.Stdout());
        why = "the show ended before its first picture" + (last.empty() ? std::string() : ": \"" + last + "\"");
    }
    if (!why.empty()) {
        abandon();
        return fail(why);
    }
    for (const auto& sink : sinks)
        if (!sink->Keep(error)) return fail(error);
    return 0;
}

}  // namespace capture
