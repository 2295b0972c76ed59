// Which vector instructions the frame loops may use: the machine's own, found
// once, unless a test holds them back to run the portable paths here too.
#pragma once

namespace effects {

bool CpuHasAvx2();
// False runs every effect's portable path even where the CPU has AVX2.
void AllowAvx2(bool allow);
bool UseAvx2();

}  // namespace effects
