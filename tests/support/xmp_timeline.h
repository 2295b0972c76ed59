// libxmp as an independent referee for our player's timing: which order
// position and row starts at which sample frame, for a given mixing rate.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace testing_support {

struct XmpRowStart {
    uint64_t sampleFrame;  // frames libxmp rendered before the row's first tick
    int position;          // index in the order list as stored, "+++" entries counted
    int row;
};

struct XmpTimeline {
    // One entry for each change of (position, row), the first at frame 0. Rows
    // repeated by a pattern delay make one entry; rows revisited by a pattern
    // loop or a jump make a new one.
    std::vector<XmpRowStart> rows;
    bool looped = false;  // the song started over before the frame limit
    // Frames before the song started over (its length when looped), or before
    // the limit stopped it.
    uint64_t framesRendered = 0;
};

// Nothing when libxmp cannot load the module or play it at this rate (it
// takes 4000..49170 Hz). libxmp cuts every tick down to whole frames and
// carries no remainder, as libopenmpt 0.6 does for S3M (measured at tempos 33,
// 97, 127 and 150); a player that carries the remainder would drift from it.
// The limit is checked between ticks, so the last tick may run past it.
std::optional<XmpTimeline> XmpRowTimeline(const std::vector<uint8_t>& module, int rate,
                                          uint64_t frameLimit = 48000ull * 600);

}  // namespace testing_support
