// A slower machine, on request: at most `framesPerSecond` whole frames reach
// the screen each second, at absolute deadlines so that a late frame is not
// made up by a burst. 0 takes frames as fast as the show makes them, which is
// how the show was written (its frame rate is its own).
#pragma once

#include <cstdint>

namespace host {

class FramePacer {
public:
    explicit FramePacer(uint32_t framesPerSecond = 0) : fps_(framesPerSecond) {}
    bool Active() const { return fps_ != 0; }
    // Nanoseconds the show should wait now, given the time, before its frame.
    uint64_t WaitBefore(uint64_t nowNs) {
        if (!fps_) return 0;
        const uint64_t period = 1'000'000'000ull / fps_;
        // Too far behind (a pause, a slow start): start counting again from now.
        if (!started_ || nowNs > next_ + period) {
            started_ = true;
            next_ = nowNs;
        }
        const uint64_t wait = next_ > nowNs ? next_ - nowNs : 0;
        next_ += period;
        return wait;
    }

private:
    uint32_t fps_;
    bool started_ = false;
    uint64_t next_ = 0;
};

}  // namespace host
