#include "host/sdl_host.h"
#include "main/program.h"

// The command line is ignored: the intro has no options of its own.
int main() {
    host::SdlHost sdl(host::WindowSettingsFromEnv());
    return sdl.Run([&sdl] { return kestrel::RunShow(sdl); });
}
