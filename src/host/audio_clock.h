// What a sound device has played by now, estimated from the last time it
// asked for samples. When a device asks for a buffer, the one before it is
// about to run out: what plays then is a buffer behind what was rendered, and
// it moves on at the rate. Every host with a real device reads it the same way.
#pragma once

#include <algorithm>
#include <cstdint>

namespace host {

// `before`: frames rendered before the last request; `after`: after it;
// `entryNs`: machine time of that request; `latencyFrames`: the device's buffer
// (0 for output nobody hears, which has none). Never more than was rendered.
inline uint64_t EstimateFramesHeard(uint64_t before, uint64_t after, uint64_t entryNs, uint64_t nowNs, int rate,
                                    uint64_t latencyFrames) {
    const uint64_t since =
        nowNs > entryNs ? uint64_t((unsigned __int128)(nowNs - entryNs) * uint64_t(rate) / 1'000'000'000u) : 0;
    const uint64_t heard = before + since > latencyFrames ? before + since - latencyFrames : 0;
    return std::min(heard, after);
}

}  // namespace host
