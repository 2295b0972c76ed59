/*
 * Runs the show on virtual time, which moves only when the show presents a frame, delays or idles,
 * or when AdvanceTo is called. Scripted keys wait in time order and go into the key buffer once
 * time reaches them. Idle jumps straight to the next key, and with none left it asks the program
 * to quit.
 */
#include "host/virtual_host.h"

namespace host {

VirtualHost::VirtualHost() = default;

void VirtualHost::AddKey(uint64_t time, uint16_t keystroke) { script_.push_back({time, keystroke}); }

void VirtualHost::AddKeyAtSeconds(double seconds, uint16_t keystroke) {
    // The + 0.5 rounds to the nearest unit, so 1.5 seconds becomes 10,584,000 units.
    AddKey(uint64_t(seconds * double(kUnitsPerSecond) + 0.5), keystroke);
}

void VirtualHost::AdvanceTo(uint64_t time) {
    // Time never runs backward: an earlier time only delivers keys already due.
    if (time > now_) now_ = time;
    while (!script_.empty() && script_.front().time <= now_) {
        if (!keys_.Push(script_.front().keystroke)) ++droppedKeys_;
        script_.pop_front();
    }
}

// The 128-bit product keeps now_ times 10^9 from overflowing before the division.
uint64_t VirtualHost::NowNs() { return uint64_t((unsigned __int128)now_ * 1'000'000'000u / kUnitsPerSecond); }

void VirtualHost::Delay(uint32_t ms) { AdvanceTo(now_ + uint64_t(ms) * kUnitsPerMs); }

void VirtualHost::Idle() {
    if (!script_.empty()) {
        AdvanceTo(script_.front().time);
        return;
    }
    // Nothing will ever end this wait: end the program as a closed window would.
    ranOut_ = true;
    mailbox_.RequestQuit();
}

void VirtualHost::ConsoleOut(std::string_view utf8, bool toStderr) {
    (toStderr ? stderr_ : stdout_).append(utf8);
}

void VirtualHost::Presented(PresentKind kind, SnapshotFn snapshot) {
    if (kind == PresentKind::Idle) return;  // waiting changes nothing on the screen
    snapshot(last_);
    captures_.push_back({now_, kind, last_.Hash()});
    if (keepPictures_) pictures_.push_back(last_);
    if (onPicture) onPicture(last_, kind, now_);
    if (kind == PresentKind::Frame) AdvanceTo(now_ + framePeriod_);
}

}  // namespace host
