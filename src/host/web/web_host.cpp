#include "host/web/web_host.h"

#include <SDL.h>
#include <emscripten.h>
#include <emscripten/html5.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "host/audio_clock.h"
#include "host/image/png_writer.h"
#include "host/sdl/audio_device.h"
#include "host/sdl/keymap.h"
#include "host/sdl/presenter.h"

namespace host {

namespace {

constexpr const char* kTitle = "Kestrel'98 invitation intro";
constexpr const char* kPausedTitle = "Kestrel'98 invitation intro (paused: press Pause to go on)";
// The longest the show keeps the page's thread while it runs unpaced: past
// it, the page would stop answering and showing.
constexpr double kLongestTurnMs = 12;
// While it sleeps, the show wakes at least this often to serve keys, the
// timer and the silent output.
constexpr uint64_t kLongestSleepNs = 10'000'000;

// The page's side: the console area, the screenshot download.
EM_JS(void, kestrel_page_console, (const char* text, int length, int toStderr), {
    const s = UTF8ToString(text, length);
    if (Module.kestrelConsole) Module.kestrelConsole(s, !!toStderr);
});

EM_JS(void, kestrel_page_download, (const char* name, const uint8_t* bytes, int length), {
    const data = HEAPU8.slice(bytes, bytes + length);
    if (Module.kestrelDownload) Module.kestrelDownload(UTF8ToString(name), data);
});

EM_JS(void, kestrel_page_picture, (), {
    if (Module.kestrelPicture) Module.kestrelPicture();
});

EM_JS(void, kestrel_page_paused, (int paused), {
    if (Module.kestrelPaused) Module.kestrelPaused(!!paused);
});

// A turn of the page's own without a timer's minimum delay (nested timers
// wait at least 4 ms): a message to ourselves comes back at once.
EM_ASYNC_JS(void, kestrel_yield_turn, (), {
    if (!Module.kestrelTurns) {
        const channel = new MessageChannel();
        Module.kestrelTurns = { channel, waiting: null };
        channel.port1.onmessage = () => {
            const resolve = Module.kestrelTurns.waiting;
            Module.kestrelTurns.waiting = null;
            if (resolve) resolve();
        };
    }
    await new Promise(resolve => {
        Module.kestrelTurns.waiting = resolve;
        Module.kestrelTurns.channel.port2.postMessage(0);
    });
});

// The host whose canvas the display's refreshes draw, and its run: a loop
// left from a run that has ended stops, even when the next run has begun.
WebHost* gRefreshing = nullptr;
intptr_t gRefreshRun = 0;

EM_BOOL OnAnimationFrame(double, void* run) {
    if (!gRefreshing || reinterpret_cast<intptr_t>(run) != gRefreshRun) return EM_FALSE;
    gRefreshing->Refresh();
    return EM_TRUE;
}

void SDLCALL OnAudio(void* userdata, Uint8* stream, int len) {
    static_cast<WebHost*>(userdata)->FillAudio(stream, len);
}

}  // namespace

WebHost::WebHost(WindowSettings settings)
    : settings_(std::move(settings)), pacer_(uint32_t(std::max(0, settings_.frameLimit))) {
    startMs_ = emscripten_get_now();
    lastYieldMs_ = startMs_;
    statsSinceMs_ = startMs_;
}

WebHost::~WebHost() { CloseCanvas(); }

uint64_t WebHost::OutsideNs() const {
    const double ms = emscripten_get_now() - startMs_;
    return ms > 0 ? uint64_t(ms * 1e6) : 0;
}

uint64_t WebHost::NowNs() { return clock_.MachineAt(OutsideNs()); }

bool WebHost::OpenCanvas() {
    // The show gives the page its turns itself; SDL's own yield at every
    // swap would only add turns.
    SDL_SetHint("SDL_EMSCRIPTEN_ASYNCIFY", "0");
    sdlStarted_ = true;
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
        std::fprintf(stderr, "kestrel: cannot draw on the page: %s\n", SDL_GetError());
        return false;
    }
    // The page sizes the canvas; the picture goes in it at 4:3, black around.
    const uint32_t flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
    if (settings_.openGl) {
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
        SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
        window_ = SDL_CreateWindow(kTitle, 0, 0, 640, 480, flags | SDL_WINDOW_OPENGL);
        std::string why;
        if (window_) presenter_ = MakeGlPresenter(window_, why);
        if (!presenter_) {
            std::fprintf(stderr, "kestrel: no WebGL 2 (%s); the picture is drawn by SDL's renderer instead\n",
                         window_ ? why.c_str() : SDL_GetError());
            if (window_) SDL_DestroyWindow(window_);
            window_ = nullptr;
            SDL_GL_ResetAttributes();
        }
    }
    if (!window_) {
        window_ = SDL_CreateWindow(kTitle, 0, 0, 640, 480, flags);
        std::string why = window_ ? "" : SDL_GetError();
        if (window_) presenter_ = MakeRendererPresenter(window_, why);
        if (!presenter_) {
            std::fprintf(stderr, "kestrel: cannot draw on the page: %s\n", why.c_str());
            return false;
        }
    }
    if (settings_.crt && std::string(presenter_->Name()) != "OpenGL")
        std::fprintf(stderr, "kestrel: the CRT look needs WebGL 2; showing the picture without it\n");
    // The PC sees keys, not text.
    SDL_StopTextInput();
    audioUp_ = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
    return true;
}

void WebHost::CloseCanvas() {
    gRefreshing = nullptr;
    if (!sdlStarted_) return;
    sdlStarted_ = false;
    CloseAudio();
    StopTimer();
    presenter_.reset();
    if (window_) SDL_DestroyWindow(window_);
    window_ = nullptr;
    SDL_Quit();
}

int WebHost::Run(const std::function<int()>& show) {
    if (!OpenCanvas()) {
        CloseCanvas();
        return 1;
    }
    gRefreshing = this;
    mailbox_.Ask();
    emscripten_request_animation_frame_loop(&OnAnimationFrame, reinterpret_cast<void*>(++gRefreshRun));
    int result = 1;
    try {
        result = show();
    } catch (...) {
        CloseCanvas();
        throw;
    }
    CloseCanvas();
    return result;
}

void WebHost::Refresh() {
    // The last picture is still being drawn: this refresh is skipped, and the
    // machine's newest picture waits in the mailbox for the next.
    if (presenter_->Busy()) {
        CountStats();
        return;
    }
    bool redraw = screenshotWanted_ || redraw_;
    redraw_ = false;
    if (mailbox_.Take(incoming_)) {
        std::swap(incoming_, shown_);
        presenter_->Upload(shown_);
        redraw = true;
    }
    mailbox_.Ask();
    if (redraw && shown_.width > 0) {
        presenter_->Draw(DrawSettings{settings_.aspect4x3, settings_.integerScale, settings_.crt});
        if (screenshotWanted_) SaveScreenshot();
        presenter_->Present();
        ++picturesShown_;
        kestrel_page_picture();
    }
    CountStats();
}

void WebHost::CountStats() {
    if (!settings_.stats) return;
    const double now = emscripten_get_now();
    if (now - statsSinceMs_ < 1000) return;
    const double seconds = (now - statsSinceMs_) / 1000;
    std::fprintf(stderr, "kestrel: %.1f pictures shown, %.1f frames made a second, the latest %.1f ms late (%s)\n",
                 double(picturesShown_ - statsPictures_) / seconds, double(framesMade_ - statsFrames_) / seconds,
                 double(statsLateNs_) / 1e6, presenter_ ? presenter_->Name() : "none");
    statsLateNs_ = 0;
    statsSinceMs_ = now;
    statsPictures_ = picturesShown_;
    statsFrames_ = framesMade_;
}

void WebHost::SaveScreenshot() {
    screenshotWanted_ = false;
    if (!ShowablePicture(shown_)) return;
    const int number = ++screenshotNumber_;
    char name[48];
    std::snprintf(name, sizeof name, "kestrel-%04d.png", number);
    std::vector<uint8_t> png;
    std::string error;
    if (!EncodePicturePng(shown_, png, error)) {
        std::fprintf(stderr, "kestrel: cannot make a screenshot: %s\n", error.c_str());
        return;
    }
    kestrel_page_download(name, png.data(), int(png.size()));
    std::fprintf(stderr, "kestrel: screenshot offered as %s\n", name);
    if (!settings_.crt) return;
    // The window as shown, CRT look and all, as the window host saves it.
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
    if (!presenter_->ReadBack(width, height, rgb, error) || !EncodePng(width, height, rgb.data(), png, error)) {
        std::fprintf(stderr, "kestrel: cannot read the canvas for a screenshot: %s\n", error.c_str());
        return;
    }
    std::snprintf(name, sizeof name, "kestrel-%04d-window.png", number);
    kestrel_page_download(name, png.data(), int(png.size()));
}

void WebHost::RequestQuit() {
    SetPaused(false);
    mailbox_.RequestQuit();
}

void WebHost::TogglePause() { SetPaused(!clock_.Paused()); }

void WebHost::SetPaused(bool paused) {
    const uint64_t outside = OutsideNs();
    if (!(paused ? clock_.Pause(outside) : clock_.Resume(outside))) return;
    if (window_) SDL_SetWindowTitle(window_, paused ? kPausedTitle : kTitle);
    kestrel_page_paused(paused);
}

void WebHost::HandleEvent(const SDL_Event& event) {
    if (presenter_ && presenter_->HandleEvent(event)) {
        presenter_->Upload(shown_);
        redraw_ = true;
    }
    if (event.type == SDL_QUIT) {
        RequestQuit();
        return;
    }
    // A canvas that changed its size is blank until drawn again, paused or not.
    if (event.type == SDL_WINDOWEVENT && (event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED ||
                                          event.window.event == SDL_WINDOWEVENT_EXPOSED)) {
        redraw_ = true;
        return;
    }
    if (event.type != SDL_KEYDOWN) return;
    const SDL_Keysym& key = event.key.keysym;
    switch (HostKeyOf(key.scancode, key.mod)) {
    case HostKey::FullScreen:
        // The page does it in its own key handler: a browser goes full screen
        // only while it handles the user's key or click.
        return;
    case HostKey::Screenshot:
        if (!event.key.repeat) screenshotWanted_ = true;
        return;
    case HostKey::Pause:
        if (!event.key.repeat) TogglePause();
        return;
    case HostKey::None:
        break;
    }
    if (clock_.Paused()) return;
    if (auto keystroke = PcKeystroke(key.scancode, key.mod)) keys_.Push(*keystroke);
}

void WebHost::Service() {
    SDL_Event event;
    while (SDL_PollEvent(&event)) HandleEvent(event);
    if (clock_.Paused()) return;
    const uint64_t now = NowNs();
    while (nextScriptedKey_ < settings_.keys.size() && settings_.keys[nextScriptedKey_].timeNs <= now)
        keys_.Push(settings_.keys[nextScriptedKey_++].keystroke);
    if (timer_) {
        // Period 10^12 / rate nanoseconds, kept as a fraction so it never drifts.
        const uint64_t due = uint64_t((unsigned __int128)(now - timerStartNs_) * timerRate_ / 1'000'000'000'000ull);
        while (timer_ && timerTicks_ < due) {
            ++timerTicks_;
            timer_(timerContext_);
        }
    }
    if (silent_ && render_) {
        // Nobody hears it, but the music goes on at its own pace.
        const uint64_t due = uint64_t((unsigned __int128)(now - silentStartNs_) * uint64_t(format_.rate) / 1'000'000'000u);
        while (framesAfter_ < due) {
            const int frames = int(std::min<uint64_t>(due - framesAfter_, scratch_.size() / size_t(format_.channels)));
            framesBefore_ = framesAfter_;
            framesAfter_ += uint64_t(frames);
            entryNs_ = now;
            render_(renderContext_, scratch_.data(), frames);
        }
    }
}

void WebHost::SleepUntil(uint64_t machineNs) {
    for (;;) {
        Service();
        if (mailbox_.Requests() & kQuit) return;
        const bool paused = clock_.Paused();
        const uint64_t now = NowNs();
        if (!paused && now >= machineNs) return;
        uint64_t wait = paused ? kLongestSleepNs : std::min(machineNs - now, kLongestSleepNs);
        if (timer_ && !paused) {
            // Wake for the timer's next tick, as its thread would.
            const uint64_t next = timerStartNs_ + uint64_t((unsigned __int128)(timerTicks_ + 1) * 1'000'000'000'000ull /
                                                           timerRate_);
            if (next > now) wait = std::min(wait, next - now);
        }
        const unsigned ms = unsigned(wait / 1'000'000);
        if (ms == 0)
            kestrel_yield_turn();
        else
            emscripten_sleep(ms);
        lastYieldMs_ = emscripten_get_now();
    }
}

void WebHost::YieldIfLong() {
    if (emscripten_get_now() - lastYieldMs_ < kLongestTurnMs) return;
    kestrel_yield_turn();
    lastYieldMs_ = emscripten_get_now();
    Service();
}

void WebHost::Delay(uint32_t ms) { SleepUntil(NowNs() + uint64_t(ms) * 1'000'000u); }

void WebHost::Idle() { SleepUntil(NowNs() + 1'000'000u); }

void WebHost::Presented(PresentKind kind, SnapshotFn snapshot) {
    boundary_.Passed(kind);
    if (kind == PresentKind::Frame) {
        ++framesMade_;
        if (pacer_.Active()) {
            const uint64_t now = NowNs(), deadline = pacer_.Deadline(now);
            if (now > deadline) statsLateNs_ = std::max(statsLateNs_, now - deadline);
            SleepUntil(deadline);
            // The page's refresh asks while we sleep; the frame just made is
            // what the screen holds until the next one begins.
            if (mailbox_.Requests() & kWantPicture) {
                snapshot(mailbox_.Fill());
                mailbox_.Publish();
            }
            return;
        }
    }
    // A paused machine stops at its next present point, whatever it was doing.
    if (clock_.Paused()) {
        SleepUntil(0);
        return;
    }
    Service();
    YieldIfLong();
}

void WebHost::ConsoleOut(std::string_view utf8, bool toStderr) {
    kestrel_page_console(utf8.data(), int(utf8.size()), toStderr ? 1 : 0);
}

std::vector<std::string> WebHost::AudioDevices() {
    std::vector<std::string> names;
    if (!audioUp_) return names;
    const int count = SDL_GetNumAudioDevices(0);
    for (int i = 0; i < count; ++i)
        if (const char* name = SDL_GetAudioDeviceName(i, 0)) names.emplace_back(name);
    return names;
}

bool WebHost::OpenAudio(const std::string& device, bool silent, AudioFormat& format, AudioRender render,
                        void* context, std::string& error) {
    CloseAudio();
    format.channels = format.channels == 1 ? 1 : 2;
    framesBefore_ = framesAfter_ = 0;
    entryNs_ = NowNs();
    render_ = render;
    renderContext_ = context;
    format_ = format;
    if (silent) {
        silent_ = true;
        silentStartNs_ = NowNs();
        scratch_.assign(size_t(format.rate / 50 + 64) * size_t(format.channels), 0);
        return true;
    }
    if (!audioUp_) {
        render_ = nullptr;
        error = "no audio driver";
        return false;
    }
    // Web Audio takes buffers of 256 to 16384 frames.
    const SDL_AudioDeviceID id = OpenAudioDevice(device, format, 256, 16384, &OnAudio, this, error);
    if (id == 0) {
        render_ = nullptr;
        return false;
    }
    format_ = format;
    device_ = id;
    SDL_PauseAudioDevice(id, 0);
    return true;
}

void WebHost::FillAudio(uint8_t* stream, int len) {
    // Paused, the music stops where it is: the device plays silence and the
    // module is not asked for more.
    if (!render_ || clock_.Paused()) {
        std::memset(stream, 0, size_t(len));
        return;
    }
    const int frames = len / int(sizeof(int16_t) * size_t(format_.channels));
    framesBefore_ = framesAfter_;
    framesAfter_ += uint64_t(frames);
    entryNs_ = NowNs();
    render_(renderContext_, reinterpret_cast<int16_t*>(stream), frames);
}

void WebHost::CloseAudio() {
    if (device_) SDL_CloseAudioDevice(device_);
    device_ = 0;
    silent_ = false;
    render_ = nullptr;
}

uint64_t WebHost::AudioFramesHeard() {
    if (!render_) return 0;
    return EstimateFramesHeard(framesBefore_, framesAfter_, entryNs_, NowNs(), format_.rate,
                               device_ ? uint64_t(format_.bufferFrames) : 0);
}

bool WebHost::StartTimer(uint32_t rateMilliHz, TimerCallback callback, void* context) {
    StopTimer();
    if (rateMilliHz == 0) return true;
    timerRate_ = rateMilliHz;
    timerContext_ = context;
    timerStartNs_ = NowNs();
    timerTicks_ = 0;
    timer_ = callback;
    return true;
}

void WebHost::StopTimer() { timer_ = nullptr; }

}  // namespace host
