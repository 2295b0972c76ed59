// The program sequence from the banner to the exit.
#pragma once

#include <cstdint>

#include "host/host.h"

namespace kestrel {

// "v1.2", the code page 437 byte for the sharp s, " - 32bit".
extern const char VersionText[];

// The whole program on the virtual PC; never returns normally.
[[noreturn]] void RunProgram();

// Starts the virtual PC on `host`, runs the program and gives its exit code.
int RunShow(host::Host& host);

// The orderly end: music stopped, text mode, exit report, exit code 1.
[[noreturn]] void EndShow();

// The effects' way to the end (effects::SetShutdown): immediate, EndShow; not
// immediate, first takes a key and returns unless it is Esc.
void Shutdown(bool immediate);

void StartSound();
void PrepareTablesAndFont();

// Frames per second for the report; 0 when no time has passed.
float FramesPerSecond(int64_t frames, uint32_t hundredths);

}  // namespace kestrel
