// Integer lookup tables the effects use in place of per-frame trigonometry.
#pragma once

#include <cstdint>

namespace effects {

extern int32_t SinTable[360];    // 512 sin of whole degrees
extern int32_t CosTable[360];    // 512 cos of whole degrees
extern int32_t EaseTable[256];   // 340 sin(i pi / 120) for i < 240, then 0
extern int32_t PulseTable[256];  // 256 cos(i pi / 128) for i < 240, then 0

// Fills all four; entries 240..255 of the 256-entry tables stay 0.
void BuildTables();

}  // namespace effects
