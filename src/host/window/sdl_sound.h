// SdlHost's sound side: the SDL audio device, the pacer that plays to nobody
// at the real-time pace, and the timer thread. Only sdl_host.cpp and
// sdl_sound.cpp include this.
#pragma once

#include <SDL.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "host/machine_clock.h"
#include "host/window/sdl_host.h"

namespace host {

// A thread that calls `tick` at absolute deadlines of machine time `period`
// apart from its start, so lateness never adds up and a pause holds it, until
// stopped.
class DeadlineThread {
public:
    explicit DeadlineThread(MachineTime& time) : time_(time) {}
    ~DeadlineThread() { Stop(); }
    // False when no thread can be had.
    template <typename Tick>
    bool Start(uint64_t periodNumerator, uint64_t periodDenominator, Tick tick);
    void Stop();
    bool Running() const { return thread_.joinable(); }

private:
    MachineTime& time_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

struct SdlHost::Sound {
    explicit Sound(MachineTime& t) : time(t), pacer(t), timer(t) {}
    MachineTime& time;
    bool subsystemUp = false;
    SDL_AudioDeviceID device = 0;
    Host::AudioRender render = nullptr;
    void* context = nullptr;
    Host::AudioFormat format;
    DeadlineThread pacer;         // "no sound"
    // What the last render call was asked for, and when: from these the show
    // thread estimates what is being heard. A sequence count guards the pair.
    std::atomic<uint32_t> sequence{0};
    std::atomic<uint64_t> framesBefore{0};
    std::atomic<uint64_t> framesAfter{0};
    std::atomic<uint64_t> entryNs{0};
    std::vector<int16_t> scratch;
    DeadlineThread timer;
};

}  // namespace host
