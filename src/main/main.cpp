#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "host/sdl_host.h"
#include "main/program.h"

namespace {

// Started with standard input, output or error closed, the next file we open
// would take that number (the X server's connection, say) and the console's
// text would go into it. /dev/null fills the gap first.
void KeepStandardDescriptorsOpen() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        const int opened = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (opened >= 0 && opened != fd) close(opened);  // cannot happen: the lowest free number is fd
    }
}

}  // namespace

// The command line is ignored: the intro has no options of its own.
int main() {
    KeepStandardDescriptorsOpen();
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
