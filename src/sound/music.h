// The show's music clock and its calls into the sound system.
#pragma once

#include <atomic>
#include <cstdint>

#include "soundsystem/soundsystem.h"

namespace sound {

// 70 a second from the timer callback; never reset. Read as one 32-bit value.
extern std::atomic<uint32_t> TickCount;

struct PlayStatusRecord {
    uint32_t position;  // index in the module's order list
    uint32_t row;       // row of the current pattern
};
extern PlayStatusRecord PlayStatus;

extern soundsystem::Handle ModuleHandle;
extern soundsystem::Handle PlayHandle;

// The timer callback: one increment, nothing else.
void TickCallback();

// Fetches what is playing into PlayStatus; a failure ends the program.
void PollPlayStatus();

// Prints the sound system's error, closes it and ends the program (code 1).
// The display is left as it is.
[[noreturn]] void SoundErrorExit();

// Back to program start.
void ResetMusicClock();

}  // namespace sound
