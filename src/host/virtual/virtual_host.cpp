#include "host/virtual/virtual_host.h"

#include <algorithm>
#include <cstdio>

namespace host {

VirtualHost::VirtualHost() = default;

void VirtualHost::AddKey(uint64_t time, uint16_t keystroke) { script_.push_back({time, keystroke}); }

void VirtualHost::AddKeyAtSeconds(double seconds, uint16_t keystroke) {
    AddKey(uint64_t(seconds * double(kUnitsPerSecond) + 0.5), keystroke);
}

uint64_t VirtualHost::TickTime(uint64_t tick) const {
    // The k-th boundary of the timer's period, rounded up to a whole unit.
    const unsigned __int128 scaled = (unsigned __int128)tick * kUnitsPerSecond * 1000u;
    return timerStart_ + uint64_t((scaled + timerRate_ - 1) / timerRate_);
}

void VirtualHost::AddPause(uint64_t time, uint64_t outsideUnits) { pauses_.push_back({time, outsideUnits}); }

void VirtualHost::RunMachineTo(uint64_t time) {
    if (time <= now_) return;
    outside_ += time - now_;
    now_ = clock_.MachineAt(outside_);
}

void VirtualHost::AdvanceTo(uint64_t time) {
    // Keys and timer calls happen in the order of their times; a key and a
    // tick at the same moment: the key first. A pause before either.
    for (;;) {
        if (!pauses_.empty() && pauses_.front().time <= time) {
            RenderAudioUpTo(pauses_.front().time);
            RunMachineTo(pauses_.front().time);
            // The world goes on; the machine, its timer and its music do not.
            clock_.Pause(outside_);
            outside_ += pauses_.front().length;
            clock_.Resume(outside_);
            now_ = clock_.MachineAt(outside_);
            pauses_.pop_front();
            continue;
        }
        const bool keyDue = !script_.empty() && script_.front().time <= time;
        const bool tickDue = timer_ && TickTime(timerTicks_ + 1) <= time;
        if (!keyDue && !tickDue) break;
        if (keyDue && (!tickDue || script_.front().time <= TickTime(timerTicks_ + 1))) {
            RunMachineTo(script_.front().time);
            lastKeyTime_ = now_;
            if (!keys_.Push(script_.front().keystroke)) ++droppedKeys_;
            script_.pop_front();
        } else {
            RunMachineTo(TickTime(++timerTicks_));
            timer_(timerContext_);
        }
    }
    RunMachineTo(time);
    RenderAudioUpTo(now_);
}

void VirtualHost::RenderAudioUpTo(uint64_t time) {
    if (!render_) return;
    const uint64_t target =
        uint64_t((unsigned __int128)(time - audioStart_) * uint64_t(audioFormat_.rate) / kUnitsPerSecond);
    const int channels = audioFormat_.channels;
    while (audioFrames_ < target) {
        const int frames = int(std::min<uint64_t>(target - audioFrames_, 4096));
        scratch_.resize(size_t(frames) * channels);
        render_(renderContext_, scratch_.data(), frames);
        if (captureAudio_) audio_.insert(audio_.end(), scratch_.begin(), scratch_.end());
        if (onAudio) onAudio(scratch_.data(), frames);
        audioFrames_ += uint64_t(frames);
    }
}

bool VirtualHost::OpenAudio(const std::string&, bool, AudioFormat& format, AudioRender render, void* context,
                            std::string&) {
    if (format.channels != 1) format.channels = 2;
    audioFormat_ = format;
    render_ = render;
    renderContext_ = context;
    audioStart_ = now_;
    audioFrames_ = 0;
    audio_.clear();
    // Rendering then allocates nothing, so a count of allocations during the
    // show's frame loops sees the show's alone.
    scratch_.reserve(size_t(4096) * size_t(format.channels));
    return true;
}

void VirtualHost::CloseAudio() {
    render_ = nullptr;
    renderContext_ = nullptr;
}

bool VirtualHost::StartTimer(uint32_t rateMilliHz, TimerCallback callback, void* context) {
    if (rateMilliHz == 0) return true;
    timer_ = callback;
    timerContext_ = context;
    timerRate_ = rateMilliHz;
    timerStart_ = now_;
    timerTicks_ = 0;
    return true;
}

void VirtualHost::StopTimer() {
    timer_ = nullptr;
    timerContext_ = nullptr;
}

bool VirtualHost::WriteWav(const std::string& path) const {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const uint32_t dataBytes = uint32_t(audio_.size() * 2);
    const uint32_t rate = uint32_t(audioFormat_.rate), channels = uint32_t(audioFormat_.channels);
    auto u32 = [f](uint32_t v) {
        const uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
        std::fwrite(b, 1, 4, f);
    };
    auto u16 = [f](uint32_t v) {
        const uint8_t b[2] = {uint8_t(v), uint8_t(v >> 8)};
        std::fwrite(b, 1, 2, f);
    };
    std::fwrite("RIFF", 1, 4, f);
    u32(36 + dataBytes);
    std::fwrite("WAVEfmt ", 1, 8, f);
    u32(16);
    u16(1);
    u16(channels);
    u32(rate);
    u32(rate * channels * 2);
    u16(channels * 2);
    u16(16);
    std::fwrite("data", 1, 4, f);
    u32(dataBytes);
    for (int16_t sample : audio_) u16(uint16_t(sample));
    return std::fclose(f) == 0;
}

uint64_t VirtualHost::NowNs() { return uint64_t((unsigned __int128)now_ * 1'000'000'000u / kUnitsPerSecond); }

void VirtualHost::Delay(uint32_t ms) { AdvanceTo(now_ + uint64_t(ms) * kUnitsPerMs); }

void VirtualHost::Idle() {
    // On to the next thing that can end a wait: a key or a timer call.
    uint64_t next = UINT64_MAX;
    if (!script_.empty()) next = script_.front().time;
    // Once the script has run out, the clock alone keeps a wait going only so long.
    if (timer_ && (!script_.empty() || now_ - lastKeyTime_ <= idleLimit_))
        next = std::min(next, TickTime(timerTicks_ + 1));
    if (next != UINT64_MAX) {
        AdvanceTo(next);
        return;
    }
    // Nothing will ever end this wait: end the program as a closed window would.
    ranOut_ = true;
    mailbox_.RequestQuit();
}

void VirtualHost::ConsoleOut(std::string_view utf8, bool toStderr) {
    (toStderr ? stderr_ : stdout_).append(utf8);
}

void VirtualHost::Presented(PresentKind kind, SnapshotFn snapshot) {
    if (kind == PresentKind::Idle) return;  // waiting changes nothing on the screen
    snapshot(last_);
    captures_.push_back({now_, kind, hashFrames_ ? last_.Hash() : 0});
    if (keepPictures_) pictures_.push_back(last_);
    if (onPicture) onPicture(last_, kind, now_);
    if (kind == PresentKind::Frame) AdvanceTo(now_ + framePeriod_);
}

}  // namespace host
