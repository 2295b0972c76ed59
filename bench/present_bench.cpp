// What a present point costs the show's thread: nothing asked (the usual
// case while the window waits for vsync), and the mailbox copy of a 640x480
// frame when the host has asked for a picture.
#include <benchmark/benchmark.h>

#include "bench/bench_host.h"
#include "display/display.h"
#include "host/host.h"
#include "pc/pc.h"
#include "pc/video.h"

namespace {

void SetUp640(BenchHost& h) {
    pc::Reset(h, pc::Vbe20Card());
    display::ResetDisplay();
    if (!display::SetHiResMode()) std::abort();
}

void BM_PresentPointNothingAsked(benchmark::State& state) {
    BenchHost h;
    SetUp640(h);
    for (auto _ : state) pc::PresentPoint(host::PresentKind::Frame);
}
BENCHMARK(BM_PresentPointNothingAsked);

void BM_PresentPointMailboxCopy640x480(benchmark::State& state) {
    BenchHost h;
    SetUp640(h);
    host::Picture shown;
    for (auto _ : state) {
        h.Mailbox().Ask();
        pc::PresentPoint(host::PresentKind::Frame);
        benchmark::DoNotOptimize(h.Mailbox().Take(shown));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * display::kFrame640Bytes);
}
BENCHMARK(BM_PresentPointMailboxCopy640x480);

void BM_PresentFrame640Linear(benchmark::State& state) {
    BenchHost h;
    SetUp640(h);
    std::vector<uint8_t> frame(display::kFrame640Bytes, 3);
    for (auto _ : state) display::PresentFrame640(frame.data());
    state.SetBytesProcessed(int64_t(state.iterations()) * display::kFrame640Bytes);
}
BENCHMARK(BM_PresentFrame640Linear);

}  // namespace
