#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "host/window/sdl_host.h"
#include "host/show_folder.h"
#include "effects/simd.h"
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

// KESTREL_PORTABLE=1 holds the effects to their portable loops on a CPU with
// AVX2, so the window can be timed doing the same work as a machine without
// it (or as the page, whose WebAssembly has no AVX2). It belongs to this
// program, not to the page, hence not among the host's settings.
void ReadPortable() {
    const char* text = std::getenv("KESTREL_PORTABLE");
    if (!text || !*text) return;
    // Read as the host's other switches are: "01" or " 1" is 1 there too.
    errno = 0;
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || errno != 0 || (value != 0 && value != 1))
        std::fprintf(stderr, "kestrel: KESTREL_PORTABLE=\"%s\" is not 0 or 1, using 0\n", text);
    else if (value == 1)
        effects::AllowAvx2(false);
}

}  // namespace

// The command line is ignored: the intro has no options of its own.
int main() {
    KeepStandardDescriptorsOpen();
    // A screenshot past the file size limit (ulimit -f) is a failed write the
    // screenshot reports and cleans up, not the end of the show.
    std::signal(SIGXFSZ, SIG_IGN);
    host::WindowSettings settings = host::WindowSettingsFromEnv();
    ReadPortable();
    // A big screen with a broken script would sit waiting for keys that never
    // come: better to say so before the show starts.
    if (!settings.keysError.empty()) {
        std::fprintf(stderr, "kestrel: %s\n", settings.keysError.c_str());
        return 1;
    }
    std::error_code ec;
    const std::string start = std::filesystem::current_path(ec).string();
    host::SetStartFolder(start);
    const std::vector<std::string> installed = host::InstalledShowFolders();
    if (const auto folder = host::FindShowFolder(std::getenv("KESTREL_DATA"), start, installed,
                                                  host::InstalledShowComesFirst())) {
        if (*folder != start && ::chdir(folder->c_str()) != 0) {
            std::fprintf(stderr, "kestrel: cannot go to %s, the folder of the show's files (KESTREL_DATA)\n",
                         folder->c_str());
        }
    } else {
        std::fprintf(stderr,
                     "kestrel: the show's files (kestrel.dat, kestrel.s3m, kestrel.inv) are neither in the current "
                     "folder nor in %s; set KESTREL_DATA to the folder that holds them\n",
                     installed.empty() ? "the installed share/kestrel" : installed.back().c_str());
    }
    host::SdlHost sdl(std::move(settings));
    return sdl.Run([&sdl] { return kestrel::RunShow(sdl); });
}
