#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "host/window/sdl_host.h"
#include "host/show_folder.h"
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
    // A screenshot past the file size limit (ulimit -f) is a failed write the
    // screenshot reports and cleans up, not the end of the show.
    std::signal(SIGXFSZ, SIG_IGN);
    host::WindowSettings settings = host::WindowSettingsFromEnv();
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
    if (const auto folder = host::FindShowFolder(std::getenv("KESTREL_DATA"), start, installed)) {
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
