// The physical reference of every kernel: a plain copy of the same bytes, in
// the same run, so each kernel's time reads as a multiple of it. 64,000 bytes
// is a 320x200 frame, 307,200 a 640x480 one, 1,228,800 a 640x480 frame in
// 32-bit colour.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace {

void BM_CopyReference(benchmark::State& state) {
    const size_t bytes = size_t(state.range(0));
    std::vector<uint8_t> from(bytes, 1), to(bytes);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}
BENCHMARK(BM_CopyReference)->Arg(64000)->Arg(307200)->Arg(1228800);

}  // namespace
