// The host in a web page: one thread, the browser's. The show runs on it and
// gives it back at every present point, wait and idle turn (emscripten_sleep,
// which unwinds the show's stack and winds it up again later); while the show
// sleeps the browser shows pictures, delivers keys and plays sound. The timer
// and the "no sound" output are caught up from machine time whenever the show
// yields, since nothing else could run them.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/frame_boundary.h"
#include "host/frame_pacer.h"
#include "host/host.h"
#include "host/machine_clock.h"
#include "host/settings.h"

struct SDL_Window;
union SDL_Event;

namespace host {

class Presenter;

class WebHost : public Host {
public:
    explicit WebHost(WindowSettings settings);
    ~WebHost() override;
    WebHost(const WebHost&) = delete;
    WebHost& operator=(const WebHost&) = delete;

    // Opens the canvas and runs `show` on this thread to its end; 1 without a
    // canvas to draw on. Returns after SDL is shut down.
    int Run(const std::function<int()>& show);

    // From the page, between the show's turns.
    void RequestQuit();
    void TogglePause();
    void RequestScreenshot() { screenshotWanted_ = true; }
    bool Paused() const { return clock_.Paused(); }
    uint64_t FramesMade() const { return framesMade_; }

    uint64_t NowNs() override;
    void Delay(uint32_t ms) override;
    void Idle() override;
    void ConsoleOut(std::string_view utf8, bool toStderr) override;
    bool MayServePicture(PresentKind kind) override { return boundary_.MayTake(kind); }
    void Presented(PresentKind kind, SnapshotFn snapshot) override;
    std::vector<std::string> AudioDevices() override;
    bool OpenAudio(const std::string& device, bool silent, AudioFormat& format, AudioRender render, void* context,
                   std::string& error) override;
    void CloseAudio() override;
    uint64_t AudioFramesHeard() override;
    bool StartTimer(uint32_t rateMilliHz, TimerCallback callback, void* context) override;
    void StopTimer() override;

    // The browser's display refresh: the latest picture goes on the canvas.
    void Refresh();
    // SDL's audio callback, while the show sleeps.
    void FillAudio(uint8_t* stream, int len);

private:
    bool OpenCanvas();
    void CloseCanvas();
    // Everything that is due while the show has the thread: events, scripted
    // keys, timer ticks, silent output.
    void Service();
    // Gives the thread to the browser until machine time `machineNs` (or
    // for a moment, if it is past), serving what falls due meanwhile.
    void SleepUntil(uint64_t machineNs);
    void YieldIfLong();
    void HandleEvent(const SDL_Event& event);
    void SetPaused(bool paused);
    void SaveScreenshot();
    uint64_t OutsideNs() const;

    WindowSettings settings_;
    MachineClock clock_;
    double startMs_ = 0;
    FramePacer pacer_;
    FrameBoundary boundary_;
    bool sdlStarted_ = false;
    SDL_Window* window_ = nullptr;
    std::unique_ptr<Presenter> presenter_;
    Picture shown_, incoming_;
    bool redraw_ = false;
    bool screenshotWanted_ = false;
    int screenshotNumber_ = 0;
    size_t nextScriptedKey_ = 0;
    double lastYieldMs_ = 0;

    // Sound: a device SDL plays through Web Audio, or output to nobody.
    bool audioUp_ = false;
    uint32_t device_ = 0;
    bool silent_ = false;
    AudioRender render_ = nullptr;
    void* renderContext_ = nullptr;
    AudioFormat format_;
    uint64_t framesBefore_ = 0, framesAfter_ = 0, entryNs_ = 0;
    uint64_t silentStartNs_ = 0;
    std::vector<int16_t> scratch_;

    TimerCallback timer_ = nullptr;
    void* timerContext_ = nullptr;
    uint32_t timerRate_ = 0;
    uint64_t timerStartNs_ = 0, timerTicks_ = 0;

    // Statistics, a line a second with KESTREL_STATS=1.
    uint64_t framesMade_ = 0, picturesShown_ = 0;
    double statsSinceMs_ = 0;
    uint64_t statsFrames_ = 0, statsPictures_ = 0;
    uint64_t statsLateNs_ = 0;  // the latest a frame came past its time
    void CountStats();
};

}  // namespace host
