// A 640x480 picture's indices to 32-bit colour, as the window's fallback and
// the screenshots do it. Its reference is BM_CopyReference/1228800, a copy of
// the 1,228,800 bytes it writes.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "host/image/colour_convert.h"

namespace {

template <int kPath>  // 0 literal, 1 portable, 2 the machine's best
void BM_ConvertIndexedToArgb(benchmark::State& state) {
    constexpr size_t kPixels = 640 * 480;
    std::mt19937 gen(9);
    std::vector<uint8_t> indices(kPixels);
    for (uint8_t& i : indices) i = uint8_t(gen());
    uint32_t palette[256];
    for (uint32_t& c : palette) c = 0xFF000000u | (gen() & 0xFFFFFFu);
    std::vector<uint32_t> out(kPixels);
    host::AllowAvx2Conversion(kPath == 2);
    for (auto _ : state) {
        if (kPath == 0) host::ConvertIndexedToArgbLiteral(indices.data(), kPixels, palette, out.data());
        else host::ConvertIndexedToArgb(indices.data(), kPixels, palette, out.data());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    host::AllowAvx2Conversion(true);
}
BENCHMARK(BM_ConvertIndexedToArgb<2>)->Name("BM_ConvertIndexedToArgb640x480/fast");
BENCHMARK(BM_ConvertIndexedToArgb<1>)->Name("BM_ConvertIndexedToArgb640x480/portable");
BENCHMARK(BM_ConvertIndexedToArgb<0>)->Name("BM_ConvertIndexedToArgb640x480/literal");

}  // namespace
