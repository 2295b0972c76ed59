// The real host: an SDL2 window on the process's main thread, the show on a
// thread of its own. SDL's headers stay in the .cpp files so that whoever
// starts the host does not see them.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/frame_boundary.h"
#include "host/frame_pacer.h"
#include "host/host.h"
#include "host/key_script.h"
#include "host/image/layout.h"
#include "host/settings.h"
#include "host/machine_clock.h"

struct SDL_Window;
union SDL_Event;

namespace host {

class Presenter;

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
    bool StartTimer(uint32_t rateMilliHz, TimerCallback callback, void* context) override;
    void StopTimer() override;
    bool MayServePicture(PresentKind kind) override { return boundary_.MayTake(kind); }
    void Presented(PresentKind kind, SnapshotFn snapshot) override;

    struct Sound;  // audio device, "no sound" pacer and timer threads (sdl_sound.cpp)

private:
    MachineTime time_;
    std::unique_ptr<Sound> sound_;
    FramePacer pacer_;
    FrameBoundary boundary_;  // show's thread
    void StartSoundSubsystem();
    void StopSoundSubsystem();

    bool OpenWindow();
    void CloseWindow();
    void HandleEvent(const SDL_Event& event);
    void HandleKey(const SDL_Event& event);
    void SetPaused(bool paused);
    void TypeScriptedKeys();
    void SaveScreenshot();
    void ToggleFullscreen();
    void UpdateRefresh();
    void CountStats(bool presented);

    WindowSettings settings_;
    bool sdlStarted_ = false;

    SDL_Window* window_ = nullptr;
    std::unique_ptr<Presenter> presenter_;
    uint32_t wakeEvent_ = 0;
    double refreshMs_ = 1000.0 / 60;
    size_t nextScriptedKey_ = 0;

    Picture shown_;                // what the window shows
    Picture incoming_;             // taken from the mailbox, not yet compared
    bool redraw_ = false;
    bool minimized_ = false;
    bool screenshotWanted_ = false;
    std::atomic<bool> showDone_{false};
    std::atomic<uint64_t> framesMade_{0};
    uint64_t picturesShown_ = 0;
    uint64_t statsSince_ = 0, statsPictures_ = 0, statsFrames_ = 0, statsDrawNs_ = 0;
};

}  // namespace host
