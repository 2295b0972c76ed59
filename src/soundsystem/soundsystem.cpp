// The sound system's operations: lifecycle, modules, playback, the timer and
// the errors, on libopenmpt and the host's audio output and timer.
#include "soundsystem/soundsystem.h"

#include <libopenmpt/libopenmpt.hpp>

#include <algorithm>
#include <filesystem>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>

#include "host/plain_file.h"
#include "pc/pc.h"
#include "soundsystem/player.h"

namespace soundsystem {

namespace {

// One play of a loaded module; `module` is the handle in gState.modules whose openmpt::module the
// player renders from, so FreeModule looks plays up by it.
struct Playback {
    Handle module = 0;
    std::unique_ptr<Player> player;
    // Set once the play's audio is closed; `frozen` then holds the status that was audible at that
    // moment, and GetPlayStatus returns it from then on.
    bool stopped = false;
    Status frozen{};
};

// The whole system is this one global. Modules and plays are keyed by handles from the single
// counter `nextHandle`, which starts at 1, so a module handle and a play handle are never equal
// and 0 is never handed out.
struct State {
    bool started = false;
    bool initialised = false;
    int lastError = kOk;
    Settings settings;
    std::vector<DeviceChoice> devices;
    DeviceChoice output;  // what Init settled on
    std::map<Handle, std::unique_ptr<openmpt::module>> modules;
    std::map<Handle, Playback> plays;
    Handle nextHandle = 1;
    bool timerInstalled = false;
    TimerFunction timerFunction = nullptr;
};
State gState;

// Records the reason for LastError() and returns the failure value, so a check can be written as
// `return Fail(code);`.
bool Fail(int code) {
    gState.lastError = code;
    return false;
}
Handle FailHandle(int code) {
    gState.lastError = code;
    return 0;
}

// The pointer is read into `f` once, so the null check and the call use the same value.
void CallTimer(void*) {
    // Runs on the host's timer thread: one plain call, as an interrupt would.
    if (TimerFunction f = gState.timerFunction) f();
}

// Renders silence for `*channels` channels.
void SilentRender(void* channels, int16_t* out, int frames) {
    // `channels` points at an int that holds the channel count; a stereo request of 100 frames
    // clears 200 samples.
    std::fill(out, out + size_t(frames) * size_t(*static_cast<int*>(channels)), int16_t(0));
}

host::Host::AudioFormat FormatFromSettings() {
    host::Host::AudioFormat format;
    format.rate = gState.settings.rate;
    format.channels = gState.settings.stereo ? 2 : 1;
    // Whole frames per buffer, rounded down: 44100 Hz at 40 ms gives 1764 frames.
    format.bufferFrames = gState.settings.rate * gState.settings.bufferMs / 1000;
    return format;
}

// Stopping twice does nothing. The status is taken before CloseAudio, while the host can still
// report how many frames were heard.
void StopPlayback(Playback& play) {
    if (play.stopped) return;
    play.frozen = play.player->StatusAt(pc::Host().AudioFramesHeard());
    pc::Host().CloseAudio();
    play.stopped = true;
}

}  // namespace

// Index 0 is the system default (empty host name) and the last index is the silent entry; Init
// relies on that last position when it falls back.
std::vector<DeviceChoice> DeviceChoices() {
    std::vector<DeviceChoice> choices;
    choices.push_back({"Default output device", "", false});
    for (const std::string& name : pc::Host().AudioDevices()) choices.push_back({name, name, false});
    choices.push_back({"No sound", "", true});
    return choices;
}

Settings& CurrentSettings() { return gState.settings; }

// Close stops the timer and the audio before the state is wiped.
void Reset() {
    if (gState.started) Close();
    gState = State{};
}

// Replaces the whole state; the device list is built here once, and SetupScreen and Init index
// into it.
bool Startup() {
    gState = State{};
    gState.started = true;
    gState.devices = DeviceChoices();
    return true;
}

bool SetupScreen() {
    if (!gState.started) return Fail(kNotStarted);
    // Leaving the menu with Esc reports failure with LastError() 0, so a caller can tell it apart
    // from a real error.
    if (!RunSetupMenu(gState.devices, gState.settings)) return Fail(kOk);
    return true;
}

uint32_t MeasureRefresh() { return 70086; }  // what a VGA's 320x200 mode gives

bool Init() {
    if (!gState.started) return Fail(kNotStarted);
    if (gState.initialised) return Fail(kAlreadyInitialised);
    // An out-of-range index is clamped rather than refused: with three devices, 9 becomes 2, the
    // silent entry. The list always has at least two entries, so the upper bound is at least 1.
    const int chosen = std::clamp(gState.settings.device, 0, int(gState.devices.size()) - 1);
    gState.output = gState.devices[size_t(chosen)];
    if (!gState.output.silent) {
        // See that the device opens now, so the show never starts on a dead
        // one; when it will not, play to nobody.
        host::Host::AudioFormat format = FormatFromSettings();
        std::string error;
        // The probe's channel count lives on this stack frame; that is enough because the device
        // is closed again before Init returns.
        int channels = format.channels;
        if (pc::Host().OpenAudio(gState.output.hostName, false, format, &SilentRender, &channels, error)) {
            pc::Host().CloseAudio();
        } else {
            std::fprintf(stderr, "kestrel: cannot open sound device \"%s\" (%s): playing without sound\n",
                         gState.output.label.c_str(), error.c_str());
            // Falls back to the silent entry; PlayModule then opens the host audio in silent mode
            // instead of failing.
            gState.output = gState.devices.back();
        }
    }
    gState.initialised = true;
    return true;
}

Handle LoadModule(const char* fileName) {
    if (!gState.initialised) return FailHandle(kNotInitialised);
    std::error_code ec;
    // Checked before opening, so a missing file reports kFileNotFound and a file that exists but
    // cannot be opened or read reports kFileUnreadable.
    if (!std::filesystem::exists(fileName, ec)) return FailHandle(kFileNotFound);
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(host::OpenPlainFileStream(fileName), &std::fclose);
    if (!file) return FailHandle(kFileUnreadable);
    std::vector<char> bytes;
    char chunk[65536];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, file.get())) > 0) bytes.insert(bytes.end(), chunk, chunk + got);
    // fread returns 0 both at end of file and on an error; ferror tells the two apart.
    if (std::ferror(file.get())) return FailHandle(kFileUnreadable);
    std::unique_ptr<openmpt::module> module;
    try {
        std::ostringstream quiet;  // libopenmpt's loader warnings are not the user's business
        module = std::make_unique<openmpt::module>(bytes, quiet);
    } catch (const std::bad_alloc&) {
        return FailHandle(kOutOfMemory);
    } catch (...) {
        return FailHandle(kInvalidModule);
    }
    module->set_render_param(openmpt::module::RENDER_INTERPOLATIONFILTER_LENGTH, gState.settings.interpolation);
    // libopenmpt dithers its 16-bit output with noise from a randomly seeded
    // generator: the same show would never give the same samples twice, and
    // captures and replays need them to.
    try {
        // A library that does not know this setting throws; it is ignored so the module still
        // loads.
        module->ctl_set_integer("dither", 0);
    } catch (...) {
    }
    const Handle handle = gState.nextHandle++;
    gState.modules[handle] = std::move(module);
    return handle;
}

bool StartTimer(uint32_t rateMilliHz, bool, TimerFunction preRetrace, TimerFunction, TimerFunction) {
    if (!gState.initialised) return Fail(kNotInitialised);
    if (gState.timerInstalled) return Fail(kTimerInstalled);
    gState.timerFunction = preRetrace;
    if (!pc::Host().StartTimer(rateMilliHz, &CallTimer, nullptr)) {
        gState.timerFunction = nullptr;
        return Fail(kTimerFailed);
    }
    gState.timerInstalled = true;
    return true;
}

Handle PlayModule(Handle module, bool loop) {
    if (!gState.initialised) return FailHandle(kNotInitialised);
    auto found = gState.modules.find(module);
    if (found == gState.modules.end()) return FailHandle(kBadHandle);
    // One module plays at a time on this machine: a new play ends the last.
    for (auto& [handle, play] : gState.plays) StopPlayback(play);

    host::Host::AudioFormat format = FormatFromSettings();
    Playback play;
    play.module = module;
    // The player renders from the module owned by gState.modules; FreeModule removes plays of a
    // module before the module itself goes.
    play.player = std::make_unique<Player>(*found->second, format.rate, format.channels, loop);
    std::string error;
    // The player's address is the render callback's data; it stays valid after `play` moves into
    // the map because the unique_ptr moves, not the Player. On failure the new player is destroyed
    // here and nothing is added.
    if (!pc::Host().OpenAudio(gState.output.hostName, gState.output.silent, format, &Player::Render,
                              play.player.get(), error))
        return FailHandle(kDeviceFailed);
    const Handle handle = gState.nextHandle++;
    gState.plays[handle] = std::move(play);
    return handle;
}

bool GetPlayStatus(Handle play, Status& status) {
    auto found = gState.plays.find(play);
    if (found == gState.plays.end()) return Fail(kBadHandle);
    Playback& p = found->second;
    status = p.stopped ? p.frozen : p.player->StatusAt(pc::Host().AudioFramesHeard());
    return true;
}

bool StopModule(Handle play) {
    auto found = gState.plays.find(play);
    // A play that is already stopped counts as a bad handle here, although GetPlayStatus still
    // accepts it.
    if (found == gState.plays.end() || found->second.stopped) return Fail(kBadHandle);
    StopPlayback(found->second);
    return true;
}

bool FreeModule(Handle module) {
    auto found = gState.modules.find(module);
    if (found == gState.modules.end()) return Fail(kBadHandle);
    // A play of this module must not render from freed memory.
    for (auto it = gState.plays.begin(); it != gState.plays.end();) {
        if (it->second.module == module) {
            StopPlayback(it->second);
            // Erasing returns the next iterator, which keeps the loop valid while removing
            // entries.
            it = gState.plays.erase(it);
        } else {
            ++it;
        }
    }
    gState.modules.erase(found);
    return true;
}

bool RemoveTimer() {
    if (!gState.timerInstalled) return Fail(kTimerNotInstalled);
    // The host timer is stopped before the callback pointer is cleared.
    pc::Host().StopTimer();
    gState.timerInstalled = false;
    gState.timerFunction = nullptr;
    return true;
}

bool Close() {
    if (!gState.started) return Fail(kNotStarted);
    // Order matters: the timer first, then every play's audio, and only then the modules the
    // players render from.
    if (gState.timerInstalled) RemoveTimer();
    for (auto& [handle, play] : gState.plays) StopPlayback(play);
    gState.plays.clear();
    gState.modules.clear();
    const bool wasInitialised = gState.initialised;
    gState.initialised = false;
    gState.started = false;
    // Everything is torn down even without Init; the call then still reports kNotInitialised.
    return wasInitialised ? true : Fail(kNotInitialised);
}

int LastError() { return gState.lastError; }

const char* ErrorText(int code) {
    // The texts follow the order of the Error enum, one per code below kErrorCount.
    static const char* const kTexts[kErrorCount] = {
        "OK",
        "Sound system not started",
        "Sound system not initialized",
        "Sound system already initialized",
        "Out of memory",
        "Module file not found",
        "Unable to read module file",
        "Invalid or unsupported module file",
        "Invalid handle",
        "Timer already installed",
        "Timer not installed",
        "Unable to open sound device",
        "Unable to start the timer",
    };
    return code >= 0 && code < kErrorCount ? kTexts[code] : "Unknown error";
}

}  // namespace soundsystem
