#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "host/sdl_host.h"
#include "host/show_folder.h"
#include "main/program.h"

// The command line is ignored: the intro has no options of its own.
int main() {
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
    host::SdlHost sdl(host::WindowSettingsFromEnv());
    return sdl.Run([&sdl] { return kestrel::RunShow(sdl); });
}
