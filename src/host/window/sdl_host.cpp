#include "host/window/sdl_host.h"

#include <SDL.h>
#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "host/sdl/keymap.h"
#include "host/sdl/presenter.h"
#include "host/window/screenshot.h"
#include "host/window/sdl_sound.h"

namespace host {

namespace {

constexpr const char* kTitle = "Kestrel'98 invitation intro";
constexpr const char* kPausedTitle = "Kestrel'98 invitation intro (paused: press Pause to go on)";
// Room left for the title bar when the window is sized to fit the desktop.
constexpr int kTitleBarAllowance = 48;

using Clock = std::chrono::steady_clock;

// Without a display SDL would settle for its offscreen driver and play the
// show to nobody. Unless the user names a driver, we offer it only those that
// put a picture on a screen; Wayland only where there is a Wayland session, as
// its library complains on the terminal otherwise.
void ChooseVideoDrivers() {
    const char* chosen = std::getenv("SDL_VIDEODRIVER");
    if (chosen && *chosen) return;
    const bool wayland = std::getenv("WAYLAND_DISPLAY") != nullptr;
    std::string list;
    for (int i = 0; i < SDL_GetNumVideoDrivers(); ++i) {
        const std::string name = SDL_GetVideoDriver(i);
        if (name == "offscreen" || name == "dummy" || name == "evdev") continue;
        if (name == "wayland" && !wayland) continue;
        if (!list.empty()) list += ',';
        list += name;
    }
    if (!list.empty()) SDL_SetHint(SDL_HINT_VIDEODRIVER, list.c_str());
}

uint64_t SteadyNs() {
    return uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count());
}

bool SamePicture(const Picture& a, const Picture& b) {
    return a.width == b.width && a.height == b.height && a.stretchTo4x3 == b.stretchTo4x3 &&
           a.dac == b.dac && a.pixels == b.pixels;
}

// A signal our parent told us to ignore stays ignored.
void RestoreDefaultAction(int sig) {
    struct sigaction current {};
    if (sigaction(sig, nullptr, &current) == 0 && current.sa_handler != SIG_IGN)
        ::signal(sig, SIG_DFL);
}

void ReportNoWindow() {
    std::fprintf(stderr, "kestrel: cannot open a window: %s\n", SDL_GetError());
}

}  // namespace

SdlHost::SdlHost(WindowSettings settings)
    : pacer_(uint32_t(std::max(0, settings.frameLimit))), settings_(std::move(settings)) {}

SdlHost::~SdlHost() {
    StopSoundSubsystem();
    CloseWindow();
}

uint64_t SdlHost::NowNs() { return time_.NowNs(); }

void SdlHost::Delay(uint32_t ms) { time_.WaitUntil(time_.NowNs() + uint64_t(ms) * 1'000'000u, nullptr); }

void SdlHost::Idle() {
    if (time_.Paused()) {
        time_.WaitWhilePaused();
        return;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(500));
}

void SdlHost::Presented(PresentKind kind, SnapshotFn snapshot) {
    boundary_.Passed(kind);
    // A paused machine stops at its next present point, whatever it was doing.
    if (time_.Paused()) time_.WaitWhilePaused();
    if (kind != PresentKind::Frame) return;
    framesMade_.fetch_add(1, std::memory_order_relaxed);
    if (!pacer_.Active()) return;
    time_.WaitUntil(pacer_.Deadline(time_.NowNs()), nullptr);
    // The window asks right after its refresh, mostly while we wait here; the
    // frame just made is what the screen holds until the next one begins.
    if (mailbox_.Requests() & kWantPicture) {
        snapshot(mailbox_.Fill());
        mailbox_.Publish();
    }
}

void SdlHost::ConsoleOut(std::string_view utf8, bool toStderr) {
    std::FILE* out = toStderr ? stderr : stdout;
    std::fwrite(utf8.data(), 1, utf8.size(), out);
    std::fflush(out);
}

bool SdlHost::OpenWindow() {
    ChooseVideoDrivers();
    sdlStarted_ = true;
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
        ReportNoWindow();
        return false;
    }

    int scale = settings_.scale;
    SDL_Rect usable;
    if (SDL_GetDisplayUsableBounds(0, &usable) == 0) {
        while (scale > 1 &&
               (640 * scale > usable.w || 480 * scale + kTitleBarAllowance > usable.h))
            --scale;
    }
    uint32_t flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
    if (settings_.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    if (settings_.openGl) {
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
        SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
        window_ = SDL_CreateWindow(kTitle, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 640 * scale, 480 * scale,
                                   flags | SDL_WINDOW_OPENGL);
        std::string why;
        if (window_) presenter_ = MakeGlPresenter(window_, why);
        if (!presenter_) {
            std::fprintf(stderr, "kestrel: no OpenGL 3.3 (%s); the picture is drawn by SDL's renderer instead\n",
                         window_ ? why.c_str() : SDL_GetError());
            // SDL's renderer brings its own context: a fresh window for it.
            if (window_) SDL_DestroyWindow(window_);
            window_ = nullptr;
            SDL_GL_ResetAttributes();
        }
    }
    if (!window_) {
        window_ = SDL_CreateWindow(kTitle, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 640 * scale, 480 * scale,
                                   flags);
        if (!window_) {
            ReportNoWindow();
            return false;
        }
        std::string why;
        presenter_ = MakeRendererPresenter(window_, why);
        if (!presenter_) {
            std::fprintf(stderr, "kestrel: cannot open a window: %s\n", why.c_str());
            return false;
        }
    }
    if (settings_.crt && std::string(presenter_->Name()) != "OpenGL")
        std::fprintf(stderr, "kestrel: the CRT look needs OpenGL; showing the picture without it\n");

    SDL_SetWindowMinimumSize(window_, 320, 240);
    if (settings_.fullscreen) SDL_ShowCursor(SDL_DISABLE);
    // The PC sees keys, not text; without this an input method may sit
    // between the keyboard and us.
    SDL_StopTextInput();
    wakeEvent_ = SDL_RegisterEvents(1);
    UpdateRefresh();
    return true;
}

void SdlHost::CloseWindow() {
    if (!sdlStarted_) return;
    sdlStarted_ = false;
    presenter_.reset();
    if (window_) SDL_DestroyWindow(window_);
    window_ = nullptr;
    SDL_Quit();
}

int SdlHost::Run(std::function<int()> show) {
    if (!OpenWindow()) {
        CloseWindow();
        return 1;
    }

    StartSoundSubsystem();
    showDone_.store(false);
    redraw_ = true;
    nextScriptedKey_ = 0;
    statsSince_ = SteadyNs();
    mailbox_.Ask();

    int result = 1;
    std::exception_ptr failure;
    std::thread cpu;
    try {
        cpu = std::thread([&] {
            try {
                result = show();
            } catch (...) {
                failure = std::current_exception();
            }
            showDone_.store(true);
            SDL_Event wake{};
            wake.type = wakeEvent_;
            SDL_PushEvent(&wake);
        });
    } catch (const std::system_error& e) {
        std::fprintf(stderr, "kestrel: cannot start the show: no thread can be had (%s)\n", e.what());
        StopSoundSubsystem();
        CloseWindow();
        return 1;
    }

    // The window shows a picture at each refresh of the display, on a grid of
    // refreshes of its own: the latest picture the machine has published
    // since the last. A 70 Hz machine on a 60 Hz display so shows six of
    // every seven frames, dropped evenly, whether or not the swap waits for
    // the display (Xvfb and some compositors never do).
    uint64_t nextSlot = SteadyNs();
    SDL_Event event;
    while (!showDone_.load()) {
        while (SDL_PollEvent(&event)) HandleEvent(event);
        if (showDone_.load()) break;
        TypeScriptedKeys();

        uint64_t now = SteadyNs();
        if (now >= nextSlot) {
            if (!minimized_ && mailbox_.Take(incoming_) && !SamePicture(incoming_, shown_)) {
                std::swap(incoming_, shown_);
                presenter_->Upload(shown_);
                redraw_ = true;
            }
            // Asked at once, the machine publishes its next frame, which is
            // then waiting here at the next refresh.
            mailbox_.Ask();
            bool presented = false;
            if (redraw_ && !minimized_) {
                const DrawSettings drawSettings{settings_.aspect4x3, settings_.integerScale, settings_.crt};
                presenter_->Draw(drawSettings);
                // Read back before presenting: what the back buffer holds
                // afterwards is undefined.
                if (screenshotWanted_) SaveScreenshot();
                presenter_->Present();
                redraw_ = false;
                presented = true;
            }
            const uint64_t after = SteadyNs();
            const uint64_t period = uint64_t(refreshMs_ * 1e6);
            if (presented) statsDrawNs_ += after - now;
            CountStats(presented);
            // The next refresh on the grid, never one already gone. Where the
            // swap waits for the display, it lines each slot up with a refresh.
            nextSlot += period;
            if (nextSlot <= after) nextSlot += (after - nextSlot) / period * period + period;
            continue;
        }
        CountStats(false);
        // Asleep in the event wait until the next refresh.
        const uint64_t leftMs = (nextSlot - now + 999'999) / 1'000'000;
        if (SDL_WaitEventTimeout(&event, int(std::clamp<uint64_t>(leftMs, 1, 20)))) HandleEvent(event);
    }

    cpu.join();
    // Whatever the show left playing stops before SDL goes.
    StopSoundSubsystem();
    CloseWindow();
    if (failure) std::rethrow_exception(failure);
    return result;
}

void SdlHost::CountStats(bool presented) {
    if (presented) ++picturesShown_;
    if (!settings_.stats) return;
    const uint64_t now = SteadyNs();
    if (now - statsSince_ < 1'000'000'000u) return;
    const uint64_t frames = framesMade_.load(std::memory_order_relaxed);
    const double seconds = double(now - statsSince_) / 1e9;
    const uint64_t shown = picturesShown_ - statsPictures_;
    std::fprintf(stderr, "kestrel: %.1f pictures shown, %.1f frames made a second; %.2f ms to draw a picture (%s)\n",
                 double(shown) / seconds, double(frames - statsFrames_) / seconds,
                 shown ? double(statsDrawNs_) / 1e6 / double(shown) : 0.0, presenter_->Name());
    statsDrawNs_ = 0;
    statsSince_ = now;
    statsPictures_ = picturesShown_;
    statsFrames_ = frames;
}

void SdlHost::TypeScriptedKeys() {
    if (nextScriptedKey_ >= settings_.keys.size()) return;
    const uint64_t now = time_.NowNs();
    while (nextScriptedKey_ < settings_.keys.size() && settings_.keys[nextScriptedKey_].timeNs <= now)
        keys_.Push(settings_.keys[nextScriptedKey_++].keystroke);
}

void SdlHost::SetPaused(bool paused) {
    if (paused == time_.Paused()) return;
    time_.SetPaused(paused);
    SDL_SetWindowTitle(window_, paused ? kPausedTitle : kTitle);
}

void SdlHost::HandleEvent(const SDL_Event& event) {
    if (presenter_ && presenter_->HandleEvent(event)) {
        presenter_->Upload(shown_);
        redraw_ = true;
    }
    switch (event.type) {
    case SDL_QUIT:
        // A paused machine goes on, so that it can end in order.
        SetPaused(false);
        mailbox_.RequestQuit();
        // The show ends in order by itself; should it hang, a second Ctrl+C
        // ends the process the usual way.
        RestoreDefaultAction(SIGINT);
        RestoreDefaultAction(SIGTERM);
        break;
    case SDL_KEYDOWN:
        HandleKey(event);
        break;
    case SDL_WINDOWEVENT:
        switch (event.window.event) {
        case SDL_WINDOWEVENT_MINIMIZED:
        case SDL_WINDOWEVENT_HIDDEN:
            minimized_ = true;
            break;
        case SDL_WINDOWEVENT_RESTORED:
        case SDL_WINDOWEVENT_MAXIMIZED:
        case SDL_WINDOWEVENT_SHOWN:
        case SDL_WINDOWEVENT_EXPOSED:
        case SDL_WINDOWEVENT_SIZE_CHANGED:
            minimized_ = false;
            redraw_ = true;
            break;
        case SDL_WINDOWEVENT_MOVED:
        case SDL_WINDOWEVENT_DISPLAY_CHANGED:
            UpdateRefresh();
            break;
        default:
            break;
        }
        break;
    default:
        break;
    }
}

void SdlHost::HandleKey(const SDL_Event& event) {
    const SDL_Keysym& key = event.key.keysym;
    // Host keys act once per press, and the PC never sees them.
    switch (HostKeyOf(key.scancode, key.mod)) {
    case HostKey::FullScreen:
        if (!event.key.repeat) ToggleFullscreen();
        return;
    case HostKey::Screenshot:
        if (!event.key.repeat) {
            screenshotWanted_ = true;
            redraw_ = true;
        }
        return;
    case HostKey::Pause:
        if (!event.key.repeat) SetPaused(!time_.Paused());
        return;
    case HostKey::None:
        break;
    }
    // A paused PC takes no keys: they would wait in its buffer for after.
    if (time_.Paused()) return;
    // Held keys come again as repeats, as the keyboard's typematic would send them.
    if (auto keystroke = PcKeystroke(key.scancode, key.mod)) keys_.Push(*keystroke);
}

void SdlHost::ToggleFullscreen() {
    const bool full = SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN;
    if (SDL_SetWindowFullscreen(window_, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP) != 0) return;
    SDL_ShowCursor(full ? SDL_ENABLE : SDL_DISABLE);
    redraw_ = true;
}

void SdlHost::UpdateRefresh() {
    SDL_DisplayMode mode;
    const int display = window_ ? SDL_GetWindowDisplayIndex(window_) : 0;
    if (display >= 0 && SDL_GetCurrentDisplayMode(display, &mode) == 0 && mode.refresh_rate > 0)
        refreshMs_ = 1000.0 / mode.refresh_rate;
    else
        refreshMs_ = 1000.0 / 60;
}

void SdlHost::SaveScreenshot() {
    screenshotWanted_ = false;
    WindowImage window;
    std::string error;
    const bool withWindow = settings_.crt;
    if (withWindow && !presenter_->ReadBack(window.width, window.height, window.rgb, error)) {
        std::fprintf(stderr, "kestrel: cannot read the window for a screenshot: %s\n", error.c_str());
        return;
    }
    const std::vector<std::string> saved =
        host::SaveScreenshot(ScreenshotFolder(), shown_, withWindow ? &window : nullptr, error);
    for (const std::string& name : saved) std::fprintf(stderr, "kestrel: screenshot saved to %s\n", name.c_str());
    if (!error.empty()) std::fprintf(stderr, "kestrel: cannot save a screenshot: %s\n", error.c_str());
}

}  // namespace host
