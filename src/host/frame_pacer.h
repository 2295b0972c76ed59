// The machine's pace: at most `framesPerSecond` whole frames reach the screen
// each second, each at its slot on a fixed grid of absolute times. A late
// frame is shown at once and the grid goes on where it was: no burst of
// frames to make up for it, and no drift of the grid after it. 0 takes frames
// as fast as the show makes them, as the show was written.
#pragma once

#include <cstdint>

namespace host {

class FramePacer {
public:
    explicit FramePacer(uint32_t framesPerSecond = 0) : fps_(framesPerSecond) {}
    bool Active() const { return fps_ != 0; }

    // The time at which the frame the show is about to present should reach
    // the screen, given the time now: never earlier than now's own slot, never
    // before the slot after the last frame's.
    uint64_t Deadline(uint64_t nowNs) {
        if (!fps_) return nowNs;
        if (!started_) {
            started_ = true;
            originNs_ = nowNs;
            slot_ = 0;
            return nowNs;
        }
        const uint64_t current = uint64_t((unsigned __int128)(nowNs - originNs_) * fps_ / kNsPerSecond);
        slot_ = current > slot_ + 1 ? current : slot_ + 1;
        return SlotTime(slot_);
    }

    uint64_t SlotTime(uint64_t slot) const {
        return originNs_ + uint64_t((unsigned __int128)slot * kNsPerSecond / fps_);
    }

private:
    static constexpr uint64_t kNsPerSecond = 1'000'000'000;
    uint32_t fps_;
    bool started_ = false;
    uint64_t originNs_ = 0;
    uint64_t slot_ = 0;
};

}  // namespace host
