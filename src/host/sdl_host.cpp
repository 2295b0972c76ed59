/*
 * Runs the show on a thread of its own while the main thread owns SDL. The main thread opens the
 * window and renderer, takes pictures from the mailbox, converts each palette picture into a
 * true-colour texture and draws it scaled into the window. It also turns key presses into PC
 * keystrokes and window events into redraws. Run fixes the order: OpenWindow, then sound, then the
 * event and draw loop until the show thread sets showDone_, then sound is stopped and SDL shut
 * down. Upload and Render share the texture fields and the haveUpload_, redraw_ and scaledFresh_
 * flags, which event handling clears to force a rebuild.
 */
#include "host/sdl_host.h"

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
#include <thread>
#include <vector>

#include "host/keymap.h"
#include "host/sdl_sound.h"
#include "host/png_writer.h"

namespace host {

namespace {

constexpr const char* kTitle = "Kestrel'98 invitation intro";
// Largest scale accepted from KESTREL_SCALE; OpenWindow may still shrink it to fit the desktop.
constexpr int kMaxScale = 16;
// Room left for the title bar when the window is sized to fit the desktop.
constexpr int kTitleBarAllowance = 48;

using Clock = std::chrono::steady_clock;

// Whole number in [lo, hi], nothing else around it.
bool ParseInt(const char* text, int lo, int hi, int& out) {
    // strtol reports overflow only through errno, so errno is cleared first. out is written only
    // on success: "12" gives 12, while "12x" or "99999999999" is rejected and leaves out
    // untouched.
    errno = 0;
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || errno != 0 || value < lo || value > hi) return false;
    out = int(value);
    return true;
}

// An unset or empty variable keeps the default silently. A rejected value keeps it too, and the
// warning names the value kept.
void ReadScale(const char* name, int& out) {
    const char* text = std::getenv(name);
    if (!text || !*text) return;
    if (!ParseInt(text, 1, kMaxScale, out))
        std::fprintf(stderr, "kestrel: %s=\"%s\" is not a whole number from 1 to %d, using %d\n",
                     name, text, kMaxScale, out);
}

// Only values strtol reads as 0 or 1 are accepted, "01" included; anything else warns and keeps
// the current value.
void ReadSwitch(const char* name, bool& out) {
    const char* text = std::getenv(name);
    if (!text || !*text) return;
    int value = 0;
    if (ParseInt(text, 0, 1, value))
        out = value == 1;
    else
        std::fprintf(stderr, "kestrel: %s=\"%s\" is not 0 or 1, using %d\n", name, text, int(out));
}

// Without a display SDL would settle for its offscreen driver and play the
// show to nobody. Unless the user names a driver, we offer it only those that
// put a picture on a screen; Wayland only where there is a Wayland session, as
// its library complains on the terminal otherwise.
void ChooseVideoDrivers() {
    // A driver the user named is left alone.
    const char* chosen = std::getenv("SDL_VIDEODRIVER");
    if (chosen && *chosen) return;
    const bool wayland = std::getenv("WAYLAND_DISPLAY") != nullptr;
    std::string list;
    for (int i = 0; i < SDL_GetNumVideoDrivers(); ++i) {
        const std::string name = SDL_GetVideoDriver(i);
        // Drivers that draw nowhere visible are left out.
        if (name == "offscreen" || name == "dummy" || name == "evdev") continue;
        if (name == "wayland" && !wayland) continue;
        if (!list.empty()) list += ',';
        list += name;
    }
    // The comma-separated list keeps the order in which SDL enumerates the drivers. If every
    // driver was filtered out, no hint is set and SDL chooses as usual.
    if (!list.empty()) SDL_SetHint(SDL_HINT_VIDEODRIVER, list.c_str());
}

// Compares everything that affects what is drawn, palette and pixels included, so a repeated frame
// is neither uploaded nor drawn again.
bool SamePicture(const Picture& a, const Picture& b) {
    return a.width == b.width && a.height == b.height && a.stretchTo4x3 == b.stretchTo4x3 &&
           a.dac == b.dac && a.pixels == b.pixels;
}

// A signal our parent told us to ignore stays ignored.
void RestoreDefaultAction(int sig) {
    // Reads the current action without changing it; only a handler other than SIG_IGN is reset to
    // the default.
    struct sigaction current {};
    if (sigaction(sig, nullptr, &current) == 0 && current.sa_handler != SIG_IGN)
        ::signal(sig, SIG_DFL);
}

void ReportNoWindow() {
    std::fprintf(stderr, "kestrel: cannot open a window: %s\n", SDL_GetError());
}

}  // namespace

// Starts from WindowSettings' defaults and overrides each field whose variable is set. The frame
// limit accepts 0 to 100000, and a bad value keeps the default.
WindowSettings WindowSettingsFromEnv() {
    WindowSettings s;
    ReadScale("KESTREL_SCALE", s.scale);
    ReadSwitch("KESTREL_FULLSCREEN", s.fullscreen);
    ReadSwitch("KESTREL_ASPECT", s.aspect4x3);
    ReadSwitch("KESTREL_INTEGER_SCALE", s.integerScale);
    if (const char* text = std::getenv("KESTREL_FRAME_LIMIT"); text && *text && !ParseInt(text, 0, 100000, s.frameLimit))
        std::fprintf(stderr, "kestrel: KESTREL_FRAME_LIMIT=\"%s\" is not a whole number from 0 to 100000, using 0\n",
                     text);
    return s;
}

void SdlHost::Presented(PresentKind kind, SnapshotFn) {
    // Only whole frames are paced, and only while the pacer is active. The thread sleeps for the
    // nanoseconds WaitBefore returns for the current NowNs, and not at all when it returns 0.
    if (kind != PresentKind::Frame || !pacer_.Active()) return;
    if (const uint64_t wait = pacer_.WaitBefore(NowNs())) std::this_thread::sleep_for(std::chrono::nanoseconds(wait));
}

// A negative frame limit reaches the pacer as 0. startNs_ fixes the zero point of NowNs.
SdlHost::SdlHost(WindowSettings settings)
    : pacer_(uint32_t(std::max(0, settings.frameLimit))),
      settings_(settings),
      startNs_(uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(
                            Clock::now().time_since_epoch())
                            .count())) {}

SdlHost::~SdlHost() {
    // Sound is stopped first, since CloseWindow ends with SDL_Quit.
    StopSoundSubsystem();
    CloseWindow();
}

uint64_t SdlHost::NowNs() {
    const auto now = std::chrono::duration_cast<std::chrono::nanoseconds>(
        Clock::now().time_since_epoch());
    // Nanoseconds since construction on the steady clock, so the value never runs backwards.
    return uint64_t(now.count()) - startNs_;
}

void SdlHost::Delay(uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

void SdlHost::Idle() { std::this_thread::sleep_for(std::chrono::microseconds(500)); }

// Flushing after every write keeps the show's output prompt and in order, even when the stream is
// a pipe.
void SdlHost::ConsoleOut(std::string_view utf8, bool toStderr) {
    std::FILE* out = toStderr ? stderr : stdout;
    std::fwrite(utf8.data(), 1, utf8.size(), out);
    std::fflush(out);
}

bool SdlHost::OpenWindow() {
    ChooseVideoDrivers();
    // Set before SDL_Init so that CloseWindow still calls SDL_Quit after a failed init.
    sdlStarted_ = true;
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
        ReportNoWindow();
        return false;
    }

    int scale = settings_.scale;
    SDL_Rect usable;
    if (SDL_GetDisplayUsableBounds(0, &usable) == 0) {
        // Lowers the scale until 640x480 times it, plus the title bar allowance, fits the usable
        // desktop. On a 1280x720 area, scale 2 needs 1280x1008 and drops to 1; scale 1 is always
        // kept.
        while (scale > 1 &&
               (640 * scale > usable.w || 480 * scale + kTitleBarAllowance > usable.h))
            --scale;
    }
    uint32_t flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
    if (settings_.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    window_ = SDL_CreateWindow(kTitle, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 640 * scale,
                               480 * scale, flags);
    if (!window_) {
        ReportNoWindow();
        return false;
    }

    // Sharp scaling wants render targets; without them the picture is
    // enlarged with nearest-neighbour straight to the window.
    for (uint32_t want : {uint32_t(SDL_RENDERER_PRESENTVSYNC | SDL_RENDERER_TARGETTEXTURE),
                          uint32_t(SDL_RENDERER_PRESENTVSYNC), 0u}) {
        renderer_ = SDL_CreateRenderer(window_, -1, want);
        if (renderer_) break;
    }
    if (!renderer_) {
        ReportNoWindow();
        return false;
    }
    // Render uses these two values to decide whether the sharp two-step scaling is possible. A
    // limit of 4096 is assumed when none is reported.
    SDL_RendererInfo info;
    if (SDL_GetRendererInfo(renderer_, &info) == 0) {
        canTarget_ = info.flags & SDL_RENDERER_TARGETTEXTURE;
        maxTexture_ = std::min(info.max_texture_width, info.max_texture_height);
    }
    if (maxTexture_ <= 0) maxTexture_ = 4096;

    // Dragging cannot make the window smaller than 320x240.
    SDL_SetWindowMinimumSize(window_, 320, 240);
    if (settings_.fullscreen) SDL_ShowCursor(SDL_DISABLE);
    // The PC sees keys, not text; without this an input method may sit
    // between the keyboard and us.
    SDL_StopTextInput();
    // A private event type that the show thread pushes when it ends, so the event wait in Run
    // returns at once.
    wakeEvent_ = SDL_RegisterEvents(1);
    // Read after the window exists, so the refresh rate is that of the display the window opened
    // on.
    UpdateRefresh();

    // The window stays black until the first picture arrives.
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
    SDL_RenderPresent(renderer_);
    return true;
}

void SdlHost::CloseWindow() {
    // The sdlStarted_ guard means the calls from Run and then the destructor close everything only
    // once. Textures go before their renderer, the renderer before the window, and all of them
    // before SDL_Quit.
    if (!sdlStarted_) return;
    sdlStarted_ = false;
    if (scaled_) SDL_DestroyTexture(scaled_);
    if (picture_) SDL_DestroyTexture(picture_);
    if (renderer_) SDL_DestroyRenderer(renderer_);
    if (window_) SDL_DestroyWindow(window_);
    scaled_ = picture_ = nullptr;
    renderer_ = nullptr;
    window_ = nullptr;
    pictureW_ = pictureH_ = scaledW_ = scaledH_ = 0;
    SDL_Quit();
}

int SdlHost::Run(std::function<int()> show) {
    if (!OpenWindow()) {
        CloseWindow();
        return 1;
    }

    // Sound starts only once the window is open. The first Ask tells the show that a picture is
    // wanted.
    StartSoundSubsystem();
    showDone_.store(false);
    haveUpload_ = false;
    redraw_ = true;
    mailbox_.Ask();

    int result = 1;
    std::exception_ptr failure;
    // result and failure are captured by reference and read only after the join. The thread keeps
    // an escaping exception instead of letting it end the process, then marks itself done and
    // wakes the main thread.
    std::thread cpu([&] {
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

    // Vsync paces presentation where it blocks. Where it does not (Xvfb, some
    // compositors) we hold back for most of a refresh ourselves, which never
    // costs a vblank where it does. A picture equal to the one on screen is
    // not drawn again, but still waits its turn before the next is asked for.
    const auto turnGap = [this] {
        // Three quarters of a refresh: at 60 Hz, refreshMs_ is about 16.67, so the gap is about
        // 12500 microseconds.
        return std::chrono::microseconds(int64_t(750 * refreshMs_));
    };
    // Starts a second in the past so the first turn is due at once.
    auto lastTurn = Clock::now() - std::chrono::seconds(1);
    // Set when a picture equal to the one shown arrives: the next Ask still waits for its turn,
    // but nothing is drawn.
    bool askLater = false;
    SDL_Event event;
    while (!showDone_.load()) {
        while (SDL_PollEvent(&event)) HandleEvent(event);
        // The show may have ended while the queued events were handled.
        if (showDone_.load()) break;

        // No picture is taken while the window is minimized.
        if (!minimized_ && mailbox_.Take(incoming_)) {
            if (SamePicture(incoming_, shown_)) {
                askLater = true;
            } else {
                // Swapping moves the new picture into shown_. Clearing haveUpload_ makes Upload
                // convert it on the next turn.
                std::swap(incoming_, shown_);
                haveUpload_ = false;
                redraw_ = true;
            }
        }
        const bool draw = redraw_ && !minimized_;
        auto now = Clock::now();
        const auto due = lastTurn + turnGap();
        // A turn happens only when something is pending and the gap since the last turn has
        // passed. Each turn ends by asking for the next picture.
        if ((draw || askLater) && now >= due) {
            if (draw) {
                Upload();
                Render();
                // lastTurn counts from the end of drawing, so a slow draw pushes the next turn
                // back.
                now = Clock::now();
                redraw_ = false;
            }
            lastTurn = now;
            askLater = false;
            mailbox_.Ask();
            continue;
        }
        // Nothing to do yet. A picture is asked for and may come any moment:
        // look for it every few milliseconds, asleep in the event wait meanwhile.
        int waitMs = minimized_ ? 20 : 3;
        if (draw || askLater) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(due - now);
            // Example: with a turn due in 9 ms the wait is 3 ms; with one due in under a
            // millisecond it is 1 ms, never 0.
            waitMs = int(std::clamp<int64_t>(left.count(), 1, waitMs));
        }
        if (SDL_WaitEventTimeout(&event, waitMs)) HandleEvent(event);
    }

    // Joined before result and failure are read.
    cpu.join();
    // Whatever the show left playing stops before SDL goes.
    StopSoundSubsystem();
    CloseWindow();
    // The show's exception is rethrown only after sound and SDL are shut down.
    if (failure) std::rethrow_exception(failure);
    return result;
}

void SdlHost::HandleEvent(const SDL_Event& event) {
    switch (event.type) {
    case SDL_QUIT:
        // Asks the show to end through the mailbox; the loop keeps running until the show thread
        // finishes.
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
        // While hidden or minimized, the window is neither drawn nor fed pictures.
        case SDL_WINDOWEVENT_MINIMIZED:
        case SDL_WINDOWEVENT_HIDDEN:
            minimized_ = true;
            break;
        case SDL_WINDOWEVENT_RESTORED:
        case SDL_WINDOWEVENT_MAXIMIZED:
        case SDL_WINDOWEVENT_SHOWN:
        case SDL_WINDOWEVENT_EXPOSED:
        // Each of these can leave the window's contents stale, so the picture is drawn again.
        case SDL_WINDOWEVENT_SIZE_CHANGED:
            minimized_ = false;
            redraw_ = true;
            break;
        case SDL_WINDOWEVENT_MOVED:
        case SDL_WINDOWEVENT_DISPLAY_CHANGED:
            // The window may now be on a display with another refresh rate, which changes the gap
            // between turns.
            UpdateRefresh();
            break;
        default:
            break;
        }
        break;
    case SDL_RENDER_TARGETS_RESET:
        // Only the render-target texture lost its contents; picture_ is still valid.
        scaledFresh_ = false;
        redraw_ = true;
        break;
    case SDL_RENDER_DEVICE_RESET:
        // Every texture is gone with the device: build them again.
        if (scaled_) SDL_DestroyTexture(scaled_);
        if (picture_) SDL_DestroyTexture(picture_);
        scaled_ = picture_ = nullptr;
        pictureW_ = pictureH_ = scaledW_ = scaledH_ = 0;
        haveUpload_ = false;
        redraw_ = true;
        break;
    default:
        break;
    }
}

void SdlHost::HandleKey(const SDL_Event& event) {
    const SDL_Keysym& key = event.key.keysym;
    // Host keys act once per press, and the PC never sees them.
    if (key.scancode == SDL_SCANCODE_RETURN && (key.mod & KMOD_ALT)) {
        if (!event.key.repeat) ToggleFullscreen();
        return;
    }
    if (key.scancode == SDL_SCANCODE_F5 && (key.mod & KMOD_CTRL)) {
        if (!event.key.repeat) {
            // Setting redraw_ makes the loop run Render, which saves the screenshot before
            // presenting.
            screenshotWanted_ = true;
            redraw_ = true;
        }
        return;
    }
    // Held keys come again as repeats, as the keyboard's typematic would send them.
    if (auto keystroke = PcKeystroke(key.scancode, key.mod)) keys_.Push(*keystroke);
}

void SdlHost::ToggleFullscreen() {
    // SDL_WINDOW_FULLSCREEN_DESKTOP includes the SDL_WINDOW_FULLSCREEN bit, so this test catches
    // both modes; either one is left for a window.
    const bool full = SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN;
    // If the switch fails, the cursor and redraw state stay as they were.
    if (SDL_SetWindowFullscreen(window_, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP) != 0) return;
    SDL_ShowCursor(full ? SDL_ENABLE : SDL_DISABLE);
    redraw_ = true;
}

void SdlHost::UpdateRefresh() {
    SDL_DisplayMode mode;
    // Before the window exists, display 0 is read. An unknown display, or a mode that reports 0
    // Hz, falls back to 60 Hz.
    const int display = window_ ? SDL_GetWindowDisplayIndex(window_) : 0;
    if (display >= 0 && SDL_GetCurrentDisplayMode(display, &mode) == 0 && mode.refresh_rate > 0)
        refreshMs_ = 1000.0 / mode.refresh_rate;
    else
        refreshMs_ = 1000.0 / 60;
}

void SdlHost::Upload() {
    // Converts shown_ only once per picture. Run and the device-reset handler clear haveUpload_
    // when a conversion is needed again.
    if (haveUpload_) return;
    haveUpload_ = true;
    // A new picture means the intermediate texture no longer matches.
    scaledFresh_ = false;

    const int w = shown_.width;
    const int h = shown_.height;
    // An unusable picture leaves pictureW_ at 0, which Render treats as nothing to draw.
    if (w <= 0 || h <= 0 || w > Picture::kMaxWidth || h > Picture::kMaxHeight ||
        shown_.pixels.size() < size_t(w) * h) {
        pictureW_ = pictureH_ = 0;  // shown as a black screen
        return;
    }
    // The texture is rebuilt only when the size changes; the sizes stay 0 if creation fails.
    if (!picture_ || w != pictureW_ || h != pictureH_) {
        if (picture_) SDL_DestroyTexture(picture_);
        picture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888,
                                     SDL_TEXTUREACCESS_STREAMING, w, h);
        pictureW_ = pictureH_ = 0;
        if (!picture_) return;
        SDL_SetTextureScaleMode(picture_, SDL_ScaleModeNearest);
        SDL_SetTextureBlendMode(picture_, SDL_BLENDMODE_NONE);
        pictureW_ = w;
        pictureH_ = h;
    }

    uint32_t colour[256];
    // Opaque ARGB: 0xFF alpha in the top byte, then red, green and blue of each DAC triple through
    // Picture::To8Bit.
    for (int i = 0; i < 256; ++i) {
        colour[i] = 0xFF000000u | uint32_t(Picture::To8Bit(shown_.dac[3 * i])) << 16 |
                    uint32_t(Picture::To8Bit(shown_.dac[3 * i + 1])) << 8 |
                    Picture::To8Bit(shown_.dac[3 * i + 2]);
    }
    void* texels = nullptr;
    int pitch = 0;
    if (SDL_LockTexture(picture_, nullptr, &texels, &pitch) != 0) return;
    const uint8_t* src = shown_.pixels.data();
    auto* dst = static_cast<uint8_t*>(texels);
    // Source rows are w bytes apart, but texture rows are pitch bytes apart, which may include
    // padding.
    for (int y = 0; y < h; ++y, src += w, dst += pitch) {
        auto* row = reinterpret_cast<uint32_t*>(dst);
        for (int x = 0; x < w; ++x) row[x] = colour[src[x]];
    }
    SDL_UnlockTexture(picture_);
}

void SdlHost::Render() {
    // Drawing always starts on the window. The clear also paints the borders around the picture
    // black.
    SDL_SetRenderTarget(renderer_, nullptr);
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);

    int outW = 0, outH = 0;
    SDL_GetRendererOutputSize(renderer_, &outW, &outH);
    if (picture_ && pictureW_ > 0 && outW > 0 && outH > 0) {
        // The 4:3 stretch needs both the picture's request and the user's setting.
        const bool crt = shown_.stretchTo4x3 && settings_.aspect4x3;
        const ScreenLayout layout =
            LayOutPicture(pictureW_, pictureH_, crt, outW, outH, settings_.integerScale);
        const SDL_Rect dest{layout.dest.x, layout.dest.y, layout.dest.w, layout.dest.h};
        // Example: a 320x200 picture with scale 3 on both axes gives a 960x600 intermediate, which
        // is then smoothed to dest.
        const int sw = pictureW_ * layout.scaleX;
        const int sh = pictureH_ * layout.scaleY;
        const bool whole = sw == dest.w && sh == dest.h;
        // A plain nearest-neighbour copy is used for an exact multiple, without render targets, or
        // when the multiple exceeds the texture limit.
        if (whole || !canTarget_ || sw > maxTexture_ || sh > maxTexture_) {
            SDL_RenderCopy(renderer_, picture_, nullptr, &dest);
        } else {
            // Nearest-neighbour to whole multiples keeps every source pixel the
            // same size; only the last, small step is smoothed.
            if (!scaled_ || sw != scaledW_ || sh != scaledH_) {
                if (scaled_) SDL_DestroyTexture(scaled_);
                scaled_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888,
                                            SDL_TEXTUREACCESS_TARGET, sw, sh);
                scaledW_ = scaled_ ? sw : 0;
                scaledH_ = scaled_ ? sh : 0;
                scaledFresh_ = false;
                if (scaled_) {
                    SDL_SetTextureScaleMode(scaled_, SDL_ScaleModeLinear);
                    SDL_SetTextureBlendMode(scaled_, SDL_BLENDMODE_NONE);
                }
            }
            // The intermediate is refilled only when stale, and the window is made the target
            // again straight after.
            if (scaled_ && !scaledFresh_ && SDL_SetRenderTarget(renderer_, scaled_) == 0) {
                SDL_RenderCopy(renderer_, picture_, nullptr, nullptr);
                SDL_SetRenderTarget(renderer_, nullptr);
                scaledFresh_ = true;
            }
            // Falls back to the picture itself if the intermediate could not be made or filled.
            SDL_RenderCopy(renderer_, scaled_ && scaledFresh_ ? scaled_ : picture_, nullptr, &dest);
        }
    }

    // Read back before presenting: what the back buffer holds afterwards is
    // undefined.
    if (screenshotWanted_) {
        screenshotWanted_ = false;
        // outW and outH are the renderer's output size, so the screenshot covers the whole window,
        // borders included.
        SaveScreenshot(outW, outH);
    }
    SDL_RenderPresent(renderer_);
}

void SdlHost::SaveScreenshot(int w, int h) {
    // A zero-sized output has nothing to read.
    if (w <= 0 || h <= 0) return;
    std::vector<uint8_t> rgb(size_t(w) * h * 3);
    // Rows are tightly packed at w*3 bytes each, the stride later handed to WritePng.
    if (SDL_RenderReadPixels(renderer_, nullptr, SDL_PIXELFORMAT_RGB24, rgb.data(), w * 3) != 0) {
        std::fprintf(stderr, "kestrel: cannot take a screenshot: %s\n", SDL_GetError());
        return;
    }

    char stamp[32];
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    std::strftime(stamp, sizeof stamp, "kestrel-%Y%m%d-%H%M%S", &local);

    // "x": an existing file is never touched, even one made a moment ago by
    // someone else.
    std::string name;
    std::FILE* file = nullptr;
    // Tries the stamp alone, then with -2 up to -999. Only an existing file moves the search on;
    // any other open error ends it.
    for (int n = 1; n < 1000 && !file; ++n) {
        name = std::string(stamp) + (n > 1 ? "-" + std::to_string(n) : "") + ".png";
        file = std::fopen(name.c_str(), "wbx");
        if (!file && errno != EEXIST) break;
    }
    if (!file) {
        std::fprintf(stderr, "kestrel: cannot save screenshot %s: %s\n", name.c_str(),
                     std::strerror(errno));
        return;
    }
    std::string error;
    bool ok = WritePng(file, w, h, rgb.data(), std::ptrdiff_t(w) * 3, error);
    // Errors from the PNG writer, the stream and the final flush at fclose are all caught, and the
    // first one found is reported.
    if (std::ferror(file) && ok) {
        ok = false;
        error = std::strerror(errno);
    }
    if (std::fclose(file) != 0 && ok) {
        ok = false;
        error = std::strerror(errno);
    }
    if (!ok) {
        // A partly written file is removed so that no broken screenshot is left behind.
        std::remove(name.c_str());
        std::fprintf(stderr, "kestrel: cannot save screenshot %s: %s\n", name.c_str(),
                     error.c_str());
        return;
    }
    std::fprintf(stderr, "kestrel: screenshot saved to %s\n", name.c_str());
}

}  // namespace host
