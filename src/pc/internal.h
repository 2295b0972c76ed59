// Wiring between the virtual PC's own parts; not for the show.
#pragma once

#include <cstdint>
#include <string_view>

#include "pc/video.h"

namespace host { class Host; }

namespace pc {

void ResetMachine(host::Host& host);
void ResetMemory();
void ResetVideo(const VbeCard& card);

// BIOS teletype (int 10h function 0Eh) in the current mode.
void Teletype(uint8_t byte);
// Teletype of every byte in turn, at the cost of one scroll at most.
void TeletypeString(std::string_view bytes);

// The video BIOS as reached through a simulated real-mode interrupt; `regs`
// uses the same layout for both ways in.
struct Regs;
void VideoBios(Regs& regs);

}  // namespace pc
