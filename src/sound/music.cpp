/*
 * Keeps the music clock: a tick count bumped by the timer callback, the position and row polled
 * from the sound system, and the module and play handles; a failed poll prints the sound system's
 * error and exits.
 */
#include "sound/music.h"

#include "pc/pc.h"

namespace sound {

std::atomic<uint32_t> TickCount{0};
PlayStatusRecord PlayStatus{};
soundsystem::Handle ModuleHandle = 0;
soundsystem::Handle PlayHandle = 0;

void TickCallback() { TickCount.fetch_add(1, std::memory_order_relaxed); }

void PollPlayStatus() {
    soundsystem::Status status{};
    if (!soundsystem::GetPlayStatus(PlayHandle, status)) SoundErrorExit();
    // Only position and row are kept; the rest of the sound system's status is dropped.
    PlayStatus.position = status.position;
    PlayStatus.row = status.row;
}

void SoundErrorExit() {
    pc::Print("MIDAS error: %s\n", soundsystem::ErrorText(soundsystem::LastError()));
    soundsystem::Close();
    pc::Exit(1);
}

void ResetMusicClock() {
    TickCount.store(0);
    PlayStatus = {};
    ModuleHandle = 0;
    PlayHandle = 0;
}

}  // namespace sound
