// A host with virtual time, for tests and captures. Time moves only when the
// show presents a whole frame, waits, or is told to; keys come from a script.
// The same script and data give the same frames, bit for bit.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "host/host.h"
#include "host/machine_clock.h"

namespace host {

class VirtualHost : public Host {
public:
    // One unit divides evenly into the frame period, the millisecond, the
    // clock's hundredth and the usual sample rates.
    static constexpr uint64_t kUnitsPerSecond = 7'056'000;
    static constexpr uint64_t kUnitsPerMs = kUnitsPerSecond / 1000;
    static constexpr uint64_t kFramePeriod70Hz = kUnitsPerSecond / 70;

    struct Captured {
        uint64_t time;  // units
        PresentKind kind;
        uint64_t hash;
    };

    VirtualHost();

    // A keystroke (scan code high, character low) that reaches the BIOS
    // buffer at `time` units. Keys must be added in time order.
    void AddKey(uint64_t time, uint16_t keystroke);
    void AddKeyAtSeconds(double seconds, uint16_t keystroke);
    void SetFramePeriod(uint64_t units) { framePeriod_ = units; }
    // Let time run up to `time` (used by tests between calls).
    void AdvanceTo(uint64_t time);
    // When the machine's time reaches `time`, hold the whole machine for
    // `outsideUnits` of the world's time, as Pause and Pause again would.
    // Pauses must be added in time order.
    void AddPause(uint64_t time, uint64_t outsideUnits);

    uint64_t Now() const { return now_; }
    // The world's time: the machine's and every pause so far.
    uint64_t OutsideNow() const { return outside_; }
    const std::vector<Captured>& Captures() const { return captures_; }
    const Picture& LastPicture() const { return last_; }
    // Every captured picture, when the test wants them all.
    void KeepPictures(bool keep) { keepPictures_ = keep; }
    const std::vector<Picture>& Pictures() const { return pictures_; }
    // Called with every captured picture.
    std::function<void(const Picture&, PresentKind, uint64_t time)> onPicture;
    // Off: pictures are not hashed (`Captured::hash` is 0), for runs that
    // never look at the hashes and should not pay for them.
    void SetHashFrames(bool hash) { hashFrames_ = hash; }

    const std::string& Stdout() const { return stdout_; }
    const std::string& Stderr() const { return stderr_; }
    int DroppedKeys() const { return droppedKeys_; }
    // How long the show may wait on the clock alone once the script has run
    // out, before the host ends the program as a closed window would.
    void SetIdleLimit(uint64_t units) { idleLimit_ = units; }
    // True once the show waited with nothing left that could end the wait.
    bool RanOutOfScript() const { return ranOut_; }

    // Called with every block of rendered samples (interleaved, in order), for
    // a consumer that streams them instead of keeping them all.
    std::function<void(const int16_t* samples, int frames)> onAudio;
    // Every rendered sample, interleaved, when the test wants them.
    void CaptureAudio(bool capture) { captureAudio_ = capture; }
    const std::vector<int16_t>& Audio() const { return audio_; }
    const AudioFormat& AudioOutFormat() const { return audioFormat_; }
    uint64_t AudioFramesRendered() const { return audioFrames_; }
    // When the output now open was opened: its first frame's time in units.
    uint64_t AudioStartTime() const { return audioStart_; }
    bool AudioOpen() const { return render_ != nullptr; }
    // A 16-bit PCM WAV file of the captured samples.
    bool WriteWav(const std::string& path) const;
    // Where the timer runs: ticks called so far.
    uint64_t TimerTicks() const { return timerTicks_; }

    uint64_t NowNs() override;
    void Delay(uint32_t ms) override;
    void Idle() override;
    void ConsoleOut(std::string_view utf8, bool toStderr) override;
    void Presented(PresentKind kind, SnapshotFn snapshot) override;
    std::vector<std::string> AudioDevices() override { return {"Virtual sample sink"}; }
    bool OpenAudio(const std::string& device, bool silent, AudioFormat& format, AudioRender render, void* context,
                   std::string& error) override;
    void CloseAudio() override;
    uint64_t AudioFramesHeard() override { return audioFrames_; }
    bool StartTimer(uint32_t rateMilliHz, TimerCallback callback, void* context) override;
    void StopTimer() override;

private:
    struct PendingKey {
        uint64_t time;
        uint16_t keystroke;
    };
    uint64_t now_ = 0;      // the machine's time, always clock_.MachineAt(outside_)
    uint64_t outside_ = 0;
    MachineClock clock_;
    struct PendingPause {
        uint64_t time, length;
    };
    std::deque<PendingPause> pauses_;
    void RunMachineTo(uint64_t time);
    uint64_t framePeriod_ = kFramePeriod70Hz;
    std::deque<PendingKey> script_;
    std::vector<Captured> captures_;
    Picture last_;
    bool keepPictures_ = false;
    bool hashFrames_ = true;
    std::vector<Picture> pictures_;
    std::string stdout_, stderr_;
    int droppedKeys_ = 0;
    bool ranOut_ = false;
    uint64_t idleLimit_ = 60 * kUnitsPerSecond;
    uint64_t lastKeyTime_ = 0;

    // Time of the timer's `tick`-th call.
    uint64_t TickTime(uint64_t tick) const;
    void RenderAudioUpTo(uint64_t time);

    AudioRender render_ = nullptr;
    void* renderContext_ = nullptr;
    AudioFormat audioFormat_;
    uint64_t audioStart_ = 0;
    uint64_t audioFrames_ = 0;
    bool captureAudio_ = false;
    std::vector<int16_t> audio_;
    std::vector<int16_t> scratch_;

    TimerCallback timer_ = nullptr;
    void* timerContext_ = nullptr;
    uint32_t timerRate_ = 0;
    uint64_t timerStart_ = 0;
    uint64_t timerTicks_ = 0;
};

}  // namespace host
