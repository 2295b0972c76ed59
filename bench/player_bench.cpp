// The audio callback's cost: a minute of music rendered in device-sized
// buffers, with the worst single call against the buffer's period. A call
// that took longer than its period would be heard as a drop-out.
#include <benchmark/benchmark.h>

#include <libopenmpt/libopenmpt.hpp>

#include <algorithm>
#include <chrono>
#include <sstream>

#include "soundsystem/player.h"
#include "s3m/s3m_writer.h"

namespace {

namespace ts = testing_support;

// Sixteen channels, a note on each every row: more than any invitation's music.
std::vector<uint8_t> DenseSong() {
    ts::S3mSong song = ts::TestSong({0, 1, 2, 3}, 4, 3, 150);
    song.channels = 16;
    for (ts::S3mPattern& pattern : song.patterns) {
        pattern.rows.resize(64);
        for (size_t r = 0; r < pattern.rows.size(); ++r)
            for (uint8_t ch = 1; ch < 16; ++ch)
                pattern.rows[r].push_back({ch, ts::S3mNote(3 + ch % 3, int((r + ch) % 12)), 1, 48, 0, 0});
    }
    return ts::WriteS3m(song);
}

void BM_AudioCallbackMinute(benchmark::State& state) {
    const int rate = 48000, frames = int(state.range(0)), taps = int(state.range(1));
    const std::vector<uint8_t> bytes = DenseSong();
    std::vector<int16_t> buffer(size_t(frames) * 2);
    double worstUs = 0, totalUs = 0;
    int64_t calls = 0;
    for (auto _ : state) {
        std::ostringstream quiet;
        openmpt::module module(bytes, quiet);
        module.set_render_param(openmpt::module::RENDER_INTERPOLATIONFILTER_LENGTH, taps);
        soundsystem::Player player(module, rate, 2, true);
        for (int done = 0; done < rate * 60; done += frames) {
            const auto start = std::chrono::steady_clock::now();
            soundsystem::Player::Render(&player, buffer.data(), frames);
            const double us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
            worstUs = std::max(worstUs, us);
            totalUs += us;
            ++calls;
        }
        benchmark::DoNotOptimize(buffer.data());
    }
    state.counters["period_us"] = 1e6 * frames / rate;
    state.counters["mean_us"] = totalUs / double(calls);
    state.counters["worst_us"] = worstUs;
}
BENCHMARK(BM_AudioCallbackMinute)->Args({1024, 2})->Args({2048, 8})->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
