// SDL key events as the keystrokes a PC BIOS would put in its buffer.
#pragma once

#include <SDL_scancode.h>

#include <cstdint>
#include <optional>

namespace host {

// What int 16h function 10h returns for this key on a PC with a US keyboard:
// set-1 scan code in the high byte, character in the low byte (E0h for the grey
// keys of the enhanced keyboard). `sdlMod` is SDL's modifier and lock state.
// Nothing for keys the BIOS keeps to itself (shifts, locks) or does not buffer.
std::optional<uint16_t> PcKeystroke(SDL_Scancode code, uint16_t sdlMod);

// The keys the host keeps for itself: they act on the machine from outside
// and never reach the PC's keyboard.
enum class HostKey { None, FullScreen, Screenshot, Pause };
HostKey HostKeyOf(SDL_Scancode code, uint16_t sdlMod);

}  // namespace host
