/*
 * Gives the SDL host its sound side: the audio device, a pacer that renders at real-time pace when
 * nobody listens, and a timer thread. The device callback and the pacer both render through
 * RenderCounted, which records, under a sequence count, which frames the latest render covered and
 * when it began. AudioFramesHeard reads that record on the show's thread to estimate what is being
 * heard. Each thread waits on absolute deadlines of MachineTime, so delays do not add up.
 * CloseAudio and StopTimer join or close everything that can call back, so render and context can
 * be replaced afterwards.
 */
#include "host/window/sdl_sound.h"

#include "host/audio_clock.h"
#include "host/sdl/audio_device.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <system_error>

namespace host {

template <typename Tick>
bool DeadlineThread::Start(uint64_t periodNumerator, uint64_t periodDenominator, Tick tick) {
    // Assigning a new thread to a still-joinable std::thread would terminate the program, so any
    // earlier thread is joined first.
    Stop();
    // Stop left the flag set, and without this reset the new thread would end at its first wait.
    stop_.store(false);
    // A machine at its limit of threads or memory says so here, not by
    // ending the program.
    try {
    // std::thread's constructor throws std::system_error when the system cannot start a thread,
    // which is what the catch below turns into a false return.
    thread_ = std::thread([this, periodNumerator, periodDenominator, tick]() mutable {
        const uint64_t start = time_.NowNs();
        const std::function<bool()> stopped = [this] { return stop_.load(std::memory_order_acquire); };
        for (uint64_t k = 1;; ++k) {
            // The k-th deadline from the start, in nanoseconds, exactly.
            const uint64_t offset = uint64_t((unsigned __int128)k * periodNumerator / periodDenominator);
            // The loop ends only when WaitUntil returns false, which happens once stop_ is set and
            // WakeAll has woken the wait.
            if (!time_.WaitUntil(start + offset, stopped)) return;
            tick();
        }
    });
    } catch (const std::system_error& e) {
        std::fprintf(stderr, "kestrel: cannot start a thread: %s\n", e.what());
        return false;
    }
    return true;
}

void DeadlineThread::Stop() {
    if (!thread_.joinable()) return;
    stop_.store(true, std::memory_order_release);
    time_.WakeAll();
    thread_.join();
}

namespace {

// Every render goes through here so that the show can tell what is heard.
void RenderCounted(SdlHost::Sound& sound, int16_t* out, int frames) {
    // framesAfter is written only by the thread that renders, so a relaxed read of the last end is
    // enough to start the next range.
    const uint64_t before = sound.framesAfter.load(std::memory_order_relaxed);
    // The first increment makes the count odd while the fields change, and the second makes it
    // even again. A reader that sees an odd or changed count retries. The render runs after both
    // increments, so entryNs is the time just before the frames are made.
    sound.sequence.fetch_add(1, std::memory_order_acq_rel);
    sound.framesBefore.store(before, std::memory_order_relaxed);
    sound.framesAfter.store(before + uint64_t(frames), std::memory_order_relaxed);
    sound.entryNs.store(sound.time.NowNs(), std::memory_order_relaxed);
    sound.sequence.fetch_add(1, std::memory_order_acq_rel);
    sound.render(sound.context, out, frames);
}

void SDLCALL FillFromRender(void* userdata, Uint8* stream, int len) {
    auto* sound = static_cast<SdlHost::Sound*>(userdata);
    // Paused, the music stops where it is: the device plays silence and the
    // module is not asked for more.
    if (sound->time.Paused()) {
        std::memset(stream, 0, size_t(len));
        return;
    }
    // len is in bytes: 4096 bytes of stereo 16-bit samples give 4096 / (2·2) = 1024 frames.
    const int frames = len / int(sizeof(int16_t) * sound->format.channels);
    RenderCounted(*sound, reinterpret_cast<int16_t*>(stream), frames);
}
}  // namespace

void SdlHost::StartSoundSubsystem() {
    // Sound is made on first use by whichever call comes first, because OpenAudio and StartTimer
    // also work without the subsystem.
    if (!sound_) sound_ = std::make_unique<Sound>(time_);
    // A machine without sound still runs the show: the sound system then offers "No sound".
    if (!sound_->subsystemUp) {
        SilenceAlsaErrorPrinter();
        // subsystemUp records success, so this init is tried again only while it has failed.
        sound_->subsystemUp = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
    }
}

void SdlHost::StopSoundSubsystem() {
    if (!sound_) return;
    // The timer and the audio callers are stopped before the subsystem goes, since they call into
    // render and SDL.
    StopTimer();
    CloseAudio();
    if (sound_->subsystemUp) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    sound_->subsystemUp = false;
}

std::vector<std::string> SdlHost::AudioDevices() {
    std::vector<std::string> names;
    if (!sound_ || !sound_->subsystemUp) return names;
    const int count = SDL_GetNumAudioDevices(0);
    for (int i = 0; i < count; ++i)
        if (const char* name = SDL_GetAudioDeviceName(i, 0)) names.emplace_back(name);
    return names;
}

bool SdlHost::OpenAudio(const std::string& device, bool silent, AudioFormat& format, AudioRender render,
                        void* context, std::string& error) {
    if (!sound_) sound_ = std::make_unique<Sound>(time_);
    CloseAudio();
    // Any channel count other than 1 becomes 2, and the caller sees this through the reference.
    format.channels = format.channels == 1 ? 1 : 2;
    // The counts start from zero for each opening, so AudioFramesHeard measures from the new
    // music's start.
    sound_->framesBefore = sound_->framesAfter = 0;
    sound_->entryNs = time_.NowNs();
    sound_->render = render;
    sound_->context = context;
    if (silent) {
        // Nobody hears it, but the music goes on at its own pace: render what
        // each 10 ms hold and throw it away.
        sound_->format = format;
        // The scratch buffer holds rate/50 + 64 frames, that is 20 ms and a margin. At 44100 Hz
        // that is 946 frames, about twice one tick's 441.
        sound_->scratch.assign(size_t(format.rate / 50 + 64) * format.channels, 0);
        Sound* sound = sound_.get();
        const bool started = sound_->pacer.Start(10'000'000, 1, [sound, ticks = uint64_t(0), rendered = uint64_t(0)]() mutable {
            // The due count comes from the total number of ticks and not from a sum of steps. At
            // 44100 Hz ticks 1, 2, 3 are due 441, 882 and 1323 frames, so no fraction is lost.
            const uint64_t due = ++ticks * uint64_t(sound->format.rate) / 100;
            while (rendered < due) {
                const int frames = int(std::min<uint64_t>(due - rendered, sound->scratch.size() / sound->format.channels));
                RenderCounted(*sound, sound->scratch.data(), frames);
                rendered += uint64_t(frames);
            }
        });
        if (!started) {
            // Clearing render makes AudioFramesHeard report 0 for an opening that never started.
            sound_->render = nullptr;
            error = "no thread can be started for it";
            return false;
        }
        return true;
    }
    if (!sound_->subsystemUp) {
        error = "no audio driver";
        return false;
    }
    sound_->format = format;
    const SDL_AudioDeviceID id = OpenAudioDevice(device, format, 64, 32768, &FillFromRender, sound_.get(), error);
    if (id == 0) return false;
    // The format is stored again after OpenAudioDevice, so the callback and AudioFramesHeard use
    // it as it stands once the device is open. Unpausing afterwards starts the callbacks.
    sound_->format = format;
    sound_->device = id;
    SDL_PauseAudioDevice(id, 0);
    return true;
}

void SdlHost::CloseAudio() {
    if (!sound_) return;
    // The pacer is joined and the device closed before render is cleared, so no thread is left
    // calling the old render.
    sound_->pacer.Stop();
    if (sound_->device) {
        SDL_CloseAudioDevice(sound_->device);  // waits for a running callback
        sound_->device = 0;
    }
    sound_->render = nullptr;
}

uint64_t SdlHost::AudioFramesHeard() {
    if (!sound_ || !sound_->render) return 0;
    uint64_t before, after, entry;
    uint32_t seq;
    do {
        seq = sound_->sequence.load(std::memory_order_acquire);
        before = sound_->framesBefore.load(std::memory_order_relaxed);
        after = sound_->framesAfter.load(std::memory_order_relaxed);
        entry = sound_->entryNs.load(std::memory_order_relaxed);
    } while ((seq & 1) || seq != sound_->sequence.load(std::memory_order_acquire));
    // Only a real device holds buffered frames not yet heard. The silent pacer's frames count as
    // heard at once.
    const uint64_t latency = sound_->device ? uint64_t(sound_->format.bufferFrames) : 0;
    return EstimateFramesHeard(before, after, entry, time_.NowNs(), sound_->format.rate, latency);
}

bool SdlHost::StartTimer(uint32_t rateMilliHz, TimerCallback callback, void* context) {
    if (!sound_) sound_ = std::make_unique<Sound>(time_);
    // A rate of 0 starts no thread but counts as success.
    if (rateMilliHz == 0) return true;
    // Period in nanoseconds: 10^12 / rate, kept as a fraction so it never drifts.
    return sound_->timer.Start(1'000'000'000'000ull, rateMilliHz, [callback, context] { callback(context); });
}

void SdlHost::StopTimer() {
    // Without a Sound object nothing was started, so there is nothing to stop.
    if (sound_) sound_->timer.Stop();
}

}  // namespace host
