/*
 * Holds the state the effects share with the program sequence (frame clock, frame count, current
 * picture and phase), names the phases for traces, and routes every end of the show through a hook
 * the sequence installs. LoadEntry loads an archive picture and turns any failure into an
 * immediate shutdown, and ResetEffects restores the start values for another run.
 */
#include "effects/effects.h"

#include "pc/pc.h"

namespace effects {

uint32_t FrameClockStart = 0;
int64_t FrameCount = 0;
const resources::PcxImage* CurrentPicture = nullptr;
Phase CurrentPhase = Phase::Start;

const char* PhaseName(Phase phase) {
    switch (phase) {
    case Phase::Start: return "start";
    case Phase::Logos: return "logos";
    case Phase::Title: return "title";
    case Phase::Invitation: return "invitation";
    case Phase::FadeOut: return "fadeout";
    }
    return "?";
}

namespace {
ShutdownFunction gShutdown = nullptr;
}

void SetShutdown(ShutdownFunction shutdown) { gShutdown = shutdown; }

void Shutdown(bool immediate) {
    if (gShutdown) {
        gShutdown(immediate);
        if (!immediate) return;  // the key was not Esc
    } else if (!immediate && (pc::ReadKey() >> 8) != 0x01) {
        return;
    }
    pc::Exit(1);  // a shutdown that came back would leave the show running
}

const resources::PcxImage* LoadEntry(int entry, bool needPalette) {
    const resources::ArchiveEntry& e = resources::kArchive[entry];
    const resources::PcxImage* picture = resources::LoadPcxAtLeast(
        resources::kArchiveFile, e.start, e.end, int64_t(e.width) * e.height);
    if (picture && needPalette && !picture->palette) {
        // Its palette would be uploaded: a picture without one cannot be shown.
        pc::Print("Picture at bytes %d..%d has no palette\n", int(e.start), int(e.end));
        picture = nullptr;
    }
    // Shutdown(true) ends in pc::Exit even when a hook comes back, so callers use the result
    // without a null check.
    if (!picture) Shutdown(true);
    return picture;
}

void ResetEffects() {
    FrameClockStart = 0;
    FrameCount = 0;
    CurrentPicture = nullptr;
    CurrentPhase = Phase::Start;
}

}  // namespace effects
