// What the effects share with the program sequence around them.
#pragma once

#include <cstdint>

#include "resources/pcx.h"

namespace effects {

// The orderly end, which the program sequence owns: the effects call it when
// a picture or memory cannot be had (immediate) and on a key during the title
// (not immediate: returns unless the key is Esc).
using ShutdownFunction = void (*)(bool immediate);
void SetShutdown(ShutdownFunction shutdown);
void Shutdown(bool immediate);

// Hundredths of a second on the run-time clock where the frame count began,
// and the frames the invitation screen presented since: the exit report's
// frame rate.
extern uint32_t FrameClockStart;
// 64 bits: the unpaced machine counts past 2^31 within a day.
extern int64_t FrameCount;

// Which part of the show is on the screen, for traces of a whole run.
enum class Phase { Start, Logos, Title, Invitation, FadeOut };
extern Phase CurrentPhase;
const char* PhaseName(Phase phase);

// The picture the logo sequence loaded last; the title pulse pulses its palette.
extern const resources::PcxImage* CurrentPicture;

// Loads an archive entry for a user that needs at least its table size (and
// its palette, when it shows one); on failure the show ends (immediate).
const resources::PcxImage* LoadEntry(int entry, bool needPalette);

void ResetEffects();

}  // namespace effects
