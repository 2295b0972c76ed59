// The whole show from the shipped data on the virtual host, with a fixed key
// script, written down one line per presented frame and compared with the
// trace committed beside this file. Any change of behaviour shows as a diff.
// Regenerate on purpose only: KESTREL_REPLAY_UPDATE=1 build/replay_tests
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "effects/effects.h"
#include "host/virtual_host.h"
#include "main/program.h"
#include "sound/music.h"

namespace fs = std::filesystem;

namespace {

constexpr uint16_t kSpace = 0x3920, kEnter = 0x1C0D, kEsc = 0x011B;
constexpr uint16_t kUp = 0x48E0, kDown = 0x50E0, kPgUp = 0x49E0, kPgDn = 0x51E0;

fs::path SourceDir() { return fs::path(KESTREL_SOURCE_DIR); }

std::string RunShow() {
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
    fs::current_path(SourceDir() / "data");
    const int code = kestrel::RunShow(host);
    fs::current_path(previous);
    trace << "exit " << code << "\n" << host.Stdout();
    return trace.str();
}

TEST(Replay, WholeShowFollowsTheCommittedTrace) {
    const fs::path expectedPath = SourceDir() / "tests" / "replay" / "expected.trace";
    const std::string actual = RunShow();
    if (std::getenv("KESTREL_REPLAY_UPDATE")) {
        std::ofstream(expectedPath, std::ios::binary) << actual;
        GTEST_SKIP() << "wrote " << expectedPath;
    }
    std::ifstream in(expectedPath, std::ios::binary);
    ASSERT_TRUE(in) << "no expected trace at " << expectedPath;
    const std::string expected((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (actual == expected) return;
    const fs::path actualPath = fs::temp_directory_path() / "kestrel-replay-actual.trace";
    std::ofstream(actualPath, std::ios::binary) << actual;
    std::istringstream a(actual), e(expected);
    std::string la, le;
    for (int line = 1;; ++line) {
        const bool ga = bool(std::getline(a, la)), ge = bool(std::getline(e, le));
        if (!ga && !ge) break;
        if (la != le || ga != ge) {
            FAIL() << "the show differs from its trace at line " << line << ":\n  expected: " << le
                   << "\n  actual:   " << la << "\nwhole trace: " << actualPath;
        }
    }
}

}  // namespace
