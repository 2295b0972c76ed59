// The virtual host's side of the page's tests, built as WebAssembly for node:
// the show from DATA_FOLDER with a key script, its frames between two machine
// times as palette PNG files at their own size, and what it wrote to its
// console. The page's pictures are compared with these.
//   node show_frames.js DATA_FOLDER KEYS FROM_MS TO_MS OUT_FOLDER
// The show is ended as a closed window would end it once TO_MS is passed.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/image/png_writer.h"
#include "host/key_script.h"
#include "host/virtual/virtual_host.h"
#include "main/program.h"

namespace fs = std::filesystem;

int main(int argc, char** argv) {
    if (argc != 6) {
        std::fprintf(stderr, "usage: show_frames DATA_FOLDER KEYS FROM_MS TO_MS OUT_FOLDER\n");
        return 2;
    }
    std::vector<host::ScriptedKey> keys;
    std::string error;
    if (!host::LoadKeyScript(argv[2], "KEYS", keys, error)) {
        std::fprintf(stderr, "show_frames: %s\n", error.c_str());
        return 2;
    }
    const uint64_t units = host::VirtualHost::kUnitsPerSecond;
    const uint64_t from = std::strtoull(argv[3], nullptr, 10) * units / 1000;
    const uint64_t to = std::strtoull(argv[4], nullptr, 10) * units / 1000;
    const fs::path out = fs::absolute(argv[5]);
    fs::create_directories(out);

    host::VirtualHost host;
    for (const host::ScriptedKey& key : keys) host.AddKey(key.timeNs * units / 1'000'000'000u, key.keystroke);
    bool failed = false;
    host.onPicture = [&](const host::Picture& picture, host::PresentKind kind, uint64_t time) {
        if (time > to) host.Mailbox().RequestQuit();
        if (kind != host::PresentKind::Frame || time < from || time > to) return;
        std::vector<uint8_t> png;
        std::string why;
        char name[64];
        std::snprintf(name, sizeof name, "frame-%08llu.png", static_cast<unsigned long long>(time * 1000 / units));
        if (!host::EncodePicturePng(picture, png, why) ||
            !std::ofstream(out / name, std::ios::binary).write(reinterpret_cast<const char*>(png.data()),
                                                               std::streamsize(png.size()))) {
            std::fprintf(stderr, "show_frames: cannot write %s: %s\n", name, why.c_str());
            failed = true;
        }
    };
    const fs::path previous = fs::current_path();
    fs::current_path(argv[1]);
    const int code = kestrel::RunShow(host);
    fs::current_path(previous);
    std::ofstream(out / "console.txt", std::ios::binary) << host.Stdout();
    std::printf("exit %d\n", code);
    return failed ? 1 : 0;
}
