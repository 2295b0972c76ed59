// The capture's run: the show's files found, the outputs opened, the show
// played on the virtual host into the timeline, and the outputs kept only
// when the whole run succeeded.
#include "capture/capture.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <numeric>
#include <vector>

extern "C" {
#include <libavutil/log.h>
}

#include "capture/key_plan.h"
#include "capture/progress.h"
#include "capture/sink.h"
#include "capture/timeline.h"
#include "host/key_script.h"
#include "host/show_folder.h"
#include "host/virtual/virtual_host.h"
#include "main/program.h"

namespace fs = std::filesystem;

namespace capture {

namespace {

constexpr uint64_t kUnits = host::VirtualHost::kUnitsPerSecond;

std::atomic<int> gSignal{0};
extern "C" void OnSignal(int sig) { gSignal.store(sig); }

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
    if (errno != 0 || *end != '\0' || value < 0 || value > 100000) {
        error = std::string("KESTREL_FRAME_LIMIT=\"") + text + "\" is not a whole number of frames a second";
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
        const auto found = host::FindShowFolder(fromEnv, fs::current_path(ec).string(), installed);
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
    host.onPicture = [&timeline](const host::Picture& picture, host::PresentKind kind, uint64_t time) {
        timeline.OnPicture(picture, kind, time);
    };
    host.onAudio = [&timeline](const int16_t* samples, int frames) { timeline.OnAudio(samples, frames); };

    const fs::path previous = fs::current_path();
    fs::current_path(dataDir);
    kestrel::RunShow(host);
    fs::current_path(previous);
    const bool finished = timeline.Finish(host.Now());

    if (timeline.Interrupted() || gSignal.load() != 0) {
        abandon();
        std::fprintf(stderr, "%skestrel-capture: interrupted; nothing written\n", progress.Shown() ? "\n" : "");
        return 130;
    }
    std::string why;
    if (!finished) why = timeline.Error();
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
