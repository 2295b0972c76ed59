// The program sequence from the banner to the exit.
#pragma once

#include "host/host.h"

namespace kestrel {

// "v1.2", the code page 437 byte for the sharp s, " - 32bit".
extern const char VersionText[];

// The whole program on the virtual PC; never returns normally.
[[noreturn]] void RunProgram();

// Starts the virtual PC on `host`, runs the program and gives its exit code.
int RunShow(host::Host& host);

}  // namespace kestrel
