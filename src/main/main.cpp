#include <cstdio>

#include "host/sdl_host.h"
#include "main/program.h"

// The command line is ignored: the intro has no options of its own.
int main() {
    host::WindowSettings settings = host::WindowSettingsFromEnv();
    // A big screen with a broken script would sit waiting for keys that never
    // come: better to say so before the show starts.
    if (!settings.keysError.empty()) {
        std::fprintf(stderr, "kestrel: %s\n", settings.keysError.c_str());
        return 1;
    }
    host::SdlHost sdl(std::move(settings));
    return sdl.Run([&sdl] { return kestrel::RunShow(sdl); });
}
