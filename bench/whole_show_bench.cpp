// The whole shipped show on the virtual host, as tests and captures run it:
// logos, title, the invitation with a few scrolls, Esc and the fade-out. The
// counter x_real_time is the show's own time over the time it took here.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <utility>

#include "effects/effects.h"
#include "host/virtual/virtual_host.h"
#include "main/program.h"

namespace fs = std::filesystem;

namespace {

constexpr uint16_t kSpace = 0x3920, kEnter = 0x1C0D, kEsc = 0x011B;
constexpr uint16_t kDown = 0x50E0, kPgDn = 0x51E0, kPgUp = 0x49E0;

// The show's seconds, from its start to its exit; negative when it did not
// run to its end (no data, or the script missed the invitation).
double RunShowOnce() {
    host::VirtualHost host;
    host.SetHashFrames(false);  // nothing here reads the hashes
    host.AddKeyAtSeconds(0.5, kSpace);  // the prompt
    host.AddKeyAtSeconds(1.0, kEnter);  // the sound set-up as it comes
    bool scripted = false;
    host.onPicture = [&](const host::Picture&, host::PresentKind, uint64_t time) {
        if (scripted || effects::CurrentPhase != effects::Phase::Invitation) return;
        scripted = true;
        const double s = double(time) / host::VirtualHost::kUnitsPerSecond;
        for (auto [at, key] : {std::pair{1.0, kDown}, {2.0, kPgDn}, {4.0, kPgUp}, {6.0, kEsc}})
            host.AddKeyAtSeconds(s + at, key);
    };
    const fs::path previous = fs::current_path();
    fs::current_path(fs::path(KESTREL_SOURCE_DIR) / "data");
    const int code = kestrel::RunShow(host);
    fs::current_path(previous);
    if (code != 1 || !scripted) return -1;
    return double(host.Now()) / host::VirtualHost::kUnitsPerSecond;
}

void BM_WholeShowVirtualHost(benchmark::State& state) {
    double showSeconds = 0, wallSeconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const double seconds = RunShowOnce();
        if (seconds < 0) {
            state.SkipWithError("the show did not reach its end; is data/ there?");
            return;
        }
        showSeconds += seconds;
        wallSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    state.counters["show_seconds"] = showSeconds / double(state.iterations());
    state.counters["x_real_time"] = showSeconds / wallSeconds;
}
BENCHMARK(BM_WholeShowVirtualHost)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
