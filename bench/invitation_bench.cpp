// One invitation frame (warp step and render, text and band overlays,
// presentation) against the same work written as plain loops, and the
// composition alone. Their reference is BM_CopyReference/307200.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "bench/bench_host.h"
#include "bench/portable.h"
#include "display/display.h"
#include "effects/invitation.h"
#include "effects/warp.h"
#include "pc/pc.h"
#include "pc/video.h"

namespace {

// The warp's inputs, made once from a fixed seed so that every run and every variant composes the
// same pictures; the 64,000-entry table and heights are one per pixel of a 320x200 picture.
struct Scene {
    std::vector<uint16_t> table = std::vector<uint16_t>(64000);
    std::vector<uint8_t> texture = std::vector<uint8_t>(65300 + 3);
    std::vector<uint8_t> heights = std::vector<uint8_t>(64000);
    effects::WarpLayout layout;
    std::vector<uint8_t> canvas = std::vector<uint8_t>(400 * 640);  // a window of text: mostly empty
    std::vector<uint8_t> band = std::vector<uint8_t>(150 * 640);
    std::vector<uint8_t> frame = std::vector<uint8_t>(640 * 480 + 16);
    Scene() {
        std::mt19937 gen(8);
        for (uint8_t& h : heights) h = uint8_t(gen() % 256);
        // Texture values are multiples of 6 from 0 to 234: gen() % 40 gives 0..39, and 39 * 6 is
        // 234.
        for (uint8_t& t : texture) t = uint8_t(gen() % 40 * 6);
        // The pictures are prepared before the table and the layout are built from them, so both
        // see the prepared bytes.
        effects::PrepareWarpPictures(heights.data(), texture.data(), texture.size());
        effects::BuildWarpTable(table.data(), heights.data());
        layout = effects::MakeWarpLayout(table.data(), heights.data(), texture.data(), texture.size());
        // Text lines are 20 rows apart, with ink only in the first 16 rows of each. Within those
        // rows, columns 0..599 alternate between 3-pixel runs of gap and ink: x = 3..5 gets values
        // 200 + x % 50, and the last 40 columns stay empty.
        for (int row = 0; row < 400; ++row)
            if (row % 20 < 16)  // glyph rows of a line of text, about half of them inked
                for (int x = 0; x < 600; ++x) canvas[size_t(row) * 640 + x] = (x / 3) % 2 ? uint8_t(200 + x % 50) : 0;
        // Rows 0..40 carry a dashed edge, one 20-pixel run in every three; rows 41..149 are solid
        // 220.
        for (int row = 0; row < 150; ++row)
            for (int x = 0; x < 640; ++x) band[size_t(row) * 640 + x] = row > 40 || (x / 20) % 3 == 0 ? 220 : 0;
    }
};

// The layers point into the scene's vectors, so the scene must outlive them.
effects::InvitationLayers Layers(const Scene& scene) {
    return {scene.table.data(), scene.texture.data(), scene.heights.data(), &scene.layout, scene.canvas.data(),
            scene.band.data()};
}

template <bool kLiteral>
void BM_InvitationFrame(benchmark::State& state) {
    // A virtual PC with a VBE 2.0 card in 640x480 mode; without that mode there is no linear
    // screen to present to, so the run stops.
    BenchHost h;
    pc::Reset(h, pc::Vbe20Card());
    display::ResetDisplay();
    if (!display::SetHiResMode()) std::abort();
    Scene scene;
    const effects::InvitationLayers layers = Layers(scene);
    effects::WarpState warp;
    uint32_t row = 0;
    for (auto _ : state) {
        // The row cycles through 0..63, so the warp moves on every frame.
        effects::StepWarp(warp, 0, row++ % 64);
        if (kLiteral) {
            effects::ComposeInvitationFrameLiteral(warp.offset, layers, scene.frame.data());
            // The literal path copies the composed frame to the screen byte by byte, then presents
            // it as a frame.
            uint8_t* screen = display::LinearScreen;
            for (int i = 0; i < display::kFrame640Bytes; ++i) screen[i] = scene.frame[size_t(i)];
            pc::PresentPoint(host::PresentKind::Frame);
        } else {
            // As the show does it on a linear screen.
            effects::ComposeInvitationFrame(warp.offset, layers, scene.frame.data(), display::DirectScreen640());
            display::PresentFrame640Direct();
        }
        benchmark::DoNotOptimize(display::LinearScreen);
    }
}
BENCHMARK(BM_InvitationFrame<false>)->Name("BM_InvitationFrame/fast");
// The fast code again, with AVX2 turned off for the run.
BENCHMARK(PortablePath<BM_InvitationFrame<false>>)->Name("BM_InvitationFrame/portable");
BENCHMARK(BM_InvitationFrame<true>)->Name("BM_InvitationFrame/literal");

// Warp, text and band without the copy to the screen.
template <bool kLiteral>
void BM_InvitationCompose(benchmark::State& state) {
    // No virtual PC here: nothing in this loop touches the screen.
    Scene scene;
    const effects::InvitationLayers layers = Layers(scene);
    effects::WarpState warp;
    uint32_t row = 0;
    for (auto _ : state) {
        effects::StepWarp(warp, 0, row++ % 64);
        if (kLiteral) effects::ComposeInvitationFrameLiteral(warp.offset, layers, scene.frame.data());
        else effects::ComposeInvitationFrame(warp.offset, layers, scene.frame.data());
        benchmark::DoNotOptimize(scene.frame.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_InvitationCompose<false>)->Name("BM_InvitationCompose/fast");
BENCHMARK(PortablePath<BM_InvitationCompose<false>>)->Name("BM_InvitationCompose/portable");
BENCHMARK(BM_InvitationCompose<true>)->Name("BM_InvitationCompose/literal");

}  // namespace
