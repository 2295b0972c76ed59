// The whole show from the shipped data on the virtual host, with a fixed key
// script, written down one line per presented frame: the native test and the
// WebAssembly build both hold it to the committed trace.
#include "replay/replay_trace.h"

#include <cstdio>
#include <filesystem>
#include <sstream>

#include "effects/effects.h"
#include "host/virtual/virtual_host.h"
#include "main/program.h"
#include "sound/music.h"

namespace fs = std::filesystem;

namespace replay {

namespace {

constexpr uint16_t kSpace = 0x3920, kEnter = 0x1C0D, kEsc = 0x011B;
constexpr uint16_t kUp = 0x48E0, kDown = 0x50E0, kPgUp = 0x49E0, kPgDn = 0x51E0;

}  // namespace

std::string ShowTrace(const std::string& dataFolder) {
    host::VirtualHost host;
    host.AddKeyAtSeconds(0.5, kSpace);  // the prompt
    host.AddKeyAtSeconds(1.0, kEnter);  // the sound set-up as it comes
    std::ostringstream trace;
    bool scripted = false;
    host.onPicture = [&](const host::Picture& picture, host::PresentKind kind, uint64_t time) {
        const effects::Phase phase = effects::CurrentPhase;
        // Once the invitation is up: each kind of key, a key during a line
        // step and during a page step, and Esc at the end.
        if (phase == effects::Phase::Invitation && !scripted) {
            scripted = true;
            const double s = double(time) / host::VirtualHost::kUnitsPerSecond;
            for (auto [at, key] : {std::pair{1.0, kDown}, {1.1, kDown}, {2.0, kPgDn}, {2.3, kPgDn}, {4.5, kUp},
                                   {5.0, kPgUp}, {6.5, kDown}, {7.5, kEsc}})
                host.AddKeyAtSeconds(s + at, key);
        }
        const bool frame = kind == host::PresentKind::Frame;
        const bool colours = kind == host::PresentKind::Palette &&
                             (phase == effects::Phase::Title || phase == effects::Phase::FadeOut);
        if (!frame && !colours) return;
        char line[160];
        std::snprintf(line, sizeof line, "%s %s %dx%d tick=%u pos=%u row=%u %016llx\n", effects::PhaseName(phase),
                      host::PresentKindName(kind), picture.width, picture.height, sound::TickCount.load(),
                      sound::PlayStatus.position, sound::PlayStatus.row,
                      static_cast<unsigned long long>(host.Captures().back().hash));
        trace << line;
    };
    const fs::path previous = fs::current_path();
    fs::current_path(dataFolder);
    const int code = kestrel::RunShow(host);
    fs::current_path(previous);
    trace << "exit " << code << "\n" << host.Stdout();
    return trace.str();
}

}  // namespace replay
