#include <cstring>

#include "display/display.h"
#include "effects/effects.h"
#include "effects/logo.h"
#include "effects/tables.h"
#include "pc/pc.h"
#include "sound/music.h"

namespace effects {

int32_t TitlePulseOffset(uint8_t c) {
    const int32_t k = (87 * int32_t(c)) / 50;  // trunc(c * 1.74) for every c of a byte
    const int32_t v = PulseTable[k % 256];
    return EaseTable[uint8_t(v)] >> 6;
}

void RunTitlePulse() {
    const display::Palette& palette = *CurrentPicture->palette;
    display::Palette working;
    sound::PollPlayStatus();
    const uint32_t startPosition = sound::PlayStatus.position;
    uint32_t lastTick = sound::TickCount.load();
    uint8_t c = 40;
    do {
        display::ShiftBrightness(palette, TitlePulseOffset(c++), working);
        display::UploadPalette(working);
        sound::PollPlayStatus();
        if (pc::KeyWaiting()) Shutdown(false);
        // Two ticks from the end of the last wait, not on a fixed beat: a slow
        // step is not made up for.
        while (sound::TickCount.load() < lastTick + 2) pc::Idle();
        lastTick = sound::TickCount.load();
    } while (sound::PlayStatus.position == startPosition);
}

}  // namespace effects
