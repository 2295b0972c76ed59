// The logo phase's frames against the same algorithms written as plain loops
// (at the project's flags, like everything else): the wobble frame (four
// layers, palette shift and upload, present) and the smear frame. Their
// reference is BM_CopyReference/64000.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "bench/bench_host.h"
#include "bench/portable.h"
#include "display/display.h"
#include "effects/logo.h"
#include "effects/tables.h"
#include "pc/pc.h"
#include "pc/video.h"

namespace {

// 64,016 bytes from seed 5, so every call returns the same picture; the 16 bytes past 320x200 are
// part of it.
std::vector<uint8_t> Picture() {
    std::mt19937 gen(5);
    std::vector<uint8_t> v(64016);
    for (uint8_t& b : v) b = uint8_t(gen());
    return v;
}

template <bool kLiteral>
void BM_WobbleFrame(benchmark::State& state) {
    // The tables are built after the virtual PC is reset and in 320x200 mode.
    BenchHost h;
    pc::Reset(h, pc::Vbe20Card());
    display::SetLowResMode();
    effects::BuildTables();
    const std::vector<uint8_t> picture = Picture();
    std::vector<uint8_t> frame(64016);
    display::Palette palette{}, working{};
    // Every palette entry is kept in 0..63 by the modulo.
    for (size_t i = 0; i < palette.size(); ++i) palette[i] = uint8_t(i % 64);
    // A fixed x and y offset for each of the four layers.
    const int32_t dx[4] = {8, 2, -8, -6}, dy[4] = {3, -5, 1, 0};
    std::vector<uint8_t> quarters(effects::kWobbleBytes);
    // Only the fast path reads the prepared quarters; the literal path works from the picture
    // alone.
    effects::PrepareWobblePicture(picture.data(), quarters.data());  // once a logo in the show
    uint8_t c = 0;
    for (auto _ : state) {
        if (kLiteral) effects::WobbleFrameLiteral(dx, dy, frame.data(), picture.data());
        else effects::WobbleFrame(dx, dy, frame.data(), quarters.data(), picture.data());
        // c is a uint8_t, so the flash offset cycles through 256 steps and wraps back to 0.
        display::ShiftBrightness(palette, effects::LogoFlashOffset(c++), working);
        display::UploadPalette(working);
        display::PresentFrame320(frame.data());
    }
}
BENCHMARK(BM_WobbleFrame<false>)->Name("BM_WobbleFrame/fast");
BENCHMARK(PortablePath<BM_WobbleFrame<false>>)->Name("BM_WobbleFrame/portable");
BENCHMARK(BM_WobbleFrame<true>)->Name("BM_WobbleFrame/literal");

template <bool kLiteral>
void BM_SmearFrame(benchmark::State& state) {
    const std::vector<uint8_t> source = Picture();
    std::vector<uint8_t> destination(64016);
    for (auto _ : state) {
        // Source and destination are separate buffers of the same 64,016 bytes.
        if (kLiteral) effects::SmearFrameLiteral(source.data(), destination.data());
        else effects::SmearFrame(source.data(), destination.data());
        benchmark::DoNotOptimize(destination.data());
    }
}
BENCHMARK(BM_SmearFrame<false>)->Name("BM_SmearFrame/fast");
BENCHMARK(PortablePath<BM_SmearFrame<false>>)->Name("BM_SmearFrame/portable");
BENCHMARK(BM_SmearFrame<true>)->Name("BM_SmearFrame/literal");

}  // namespace
