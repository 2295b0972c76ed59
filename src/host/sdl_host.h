// The real host: an SDL2 window on the process's main thread, the show on a
// thread of its own. SDL's headers stay in the .cpp so that whoever starts the
// host does not see them.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "host/frame_pacer.h"
#include "host/host.h"
#include "host/layout.h"

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;
union SDL_Event;

namespace host {

struct WindowSettings {
    int scale = 2;             // window size as a multiple of 640x480
    bool fullscreen = false;
    bool aspect4x3 = true;     // 320x200 and text mode shown at 4:3, as on a CRT
    bool integerScale = false; // whole multiples of the picture only
    int frameLimit = 0;        // frames a second the machine can show, 0: no limit
};

// KESTREL_SCALE, KESTREL_FULLSCREEN, KESTREL_ASPECT, KESTREL_INTEGER_SCALE,
// KESTREL_FRAME_LIMIT.
// A value that makes no sense gets one warning line on stderr and the default.
WindowSettings WindowSettingsFromEnv();

class SdlHost : public Host {
public:
    explicit SdlHost(WindowSettings settings = WindowSettingsFromEnv());
    ~SdlHost() override;
    SdlHost(const SdlHost&) = delete;
    SdlHost& operator=(const SdlHost&) = delete;

    // Call on the process's main thread. Starts SDL, opens the window, runs
    // `show` on a thread of its own while this thread shows its pictures and
    // feeds it keys, and returns what `show` returned once it has ended and SDL
    // is shut down (SDL_Quit: whatever else `show` opened in SDL, such as an
    // audio device, must be closed by then). 1 if no window can be opened; the
    // show does not run then. An exception that leaves `show` is thrown again
    // from here after the window is closed.
    int Run(std::function<int()> show);

    uint64_t NowNs() override;
    void Delay(uint32_t ms) override;
    void Idle() override;
    void ConsoleOut(std::string_view utf8, bool toStderr) override;
    std::vector<std::string> AudioDevices() override;
    bool OpenAudio(const std::string& device, bool silent, AudioFormat& format, AudioRender render, void* context,
                   std::string& error) override;
    void CloseAudio() override;
    uint64_t AudioFramesHeard() override;
    void StartTimer(uint32_t rateMilliHz, TimerCallback callback, void* context) override;
    void StopTimer() override;
    void Presented(PresentKind kind, SnapshotFn snapshot) override;

    struct Sound;  // audio device, "no sound" pacer and timer threads (sdl_sound.cpp)

private:
    std::unique_ptr<Sound> sound_;
    FramePacer pacer_;
    void StartSoundSubsystem();
    void StopSoundSubsystem();

    bool OpenWindow();
    void CloseWindow();
    void HandleEvent(const SDL_Event& event);
    void HandleKey(const SDL_Event& event);
    void Upload();
    void Render();
    void SaveScreenshot(int w, int h);
    void ToggleFullscreen();
    void UpdateRefresh();

    WindowSettings settings_;
    uint64_t startNs_ = 0;
    bool sdlStarted_ = false;

    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* picture_ = nullptr;  // the picture in true colour, its own size
    SDL_Texture* scaled_ = nullptr;   // the picture at a whole multiple, for sharp scaling
    int pictureW_ = 0, pictureH_ = 0;
    int scaledW_ = 0, scaledH_ = 0;
    bool canTarget_ = false;
    bool scaledFresh_ = false;        // scaled_ holds the current picture
    int maxTexture_ = 0;
    uint32_t wakeEvent_ = 0;
    double refreshMs_ = 1000.0 / 60;

    Picture shown_;                // what the window shows
    Picture incoming_;             // taken from the mailbox, not yet compared
    bool haveUpload_ = false;      // shown_ is in picture_
    bool redraw_ = false;
    bool minimized_ = false;
    bool screenshotWanted_ = false;
    std::atomic<bool> showDone_{false};
};

}  // namespace host
