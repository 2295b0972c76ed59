// What a present point costs the show's thread: nothing asked (the usual
// case while the window waits for vsync), and the mailbox copy of a 640x480
// frame when the host has asked for a picture.
#include <benchmark/benchmark.h>

#include "display/display.h"
#include "host/host.h"
#include "pc/pc.h"
#include "pc/video.h"

namespace {

// A host that only keeps the time; the mailbox is the real one.
class BenchHost : public host::Host {
public:
    uint64_t NowNs() override { return 0; }
    void Delay(uint32_t) override {}
    void Idle() override {}
    void ConsoleOut(std::string_view, bool) override {}
    std::vector<std::string> AudioDevices() override { return {}; }
    bool OpenAudio(const std::string&, bool, AudioFormat&, AudioRender, void*, std::string&) override { return false; }
    void CloseAudio() override {}
    uint64_t AudioFramesHeard() override { return 0; }
    void StartTimer(uint32_t, TimerCallback, void*) override {}
    void StopTimer() override {}
};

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
