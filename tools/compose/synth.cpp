#include "compose/synth.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <string>

namespace compose {
namespace {

using testing_support::S3mSample;

constexpr int64_t kOne = int64_t(1) << 30;  // Q30
constexpr int64_t kTwoPiQ30 = 6746518852;
constexpr int kDrumRate = 22050;
constexpr int kMetalRate = 32000;  // cymbals need the air above 11 kHz
constexpr int kRiserRate = 16000;

// sin(x) for 0 <= x <= pi/2, both in Q30, by its Taylor series in Horner form;
// the first term left out is below 1e-7, far under what 8-bit samples resolve.
int64_t SinQ30(int64_t x) {
    const int64_t x2 = x * x >> 30;
    int64_t t = kOne - x2 / 110;
    t = kOne - (x2 * t >> 30) / 72;
    t = kOne - (x2 * t >> 30) / 42;
    t = kOne - (x2 * t >> 30) / 20;
    t = kOne - (x2 * t >> 30) / 6;
    return x * t >> 30;
}

const std::array<int16_t, 65536>& SineTable() {
    static const std::array<int16_t, 65536> table = [] {
        constexpr int64_t kHalfPiQ30 = 1686629713;
        std::array<int16_t, 65536> t{};
        for (int i = 0; i < 65536; ++i) {
            const int quarter = i >> 14, j = i & 0x3FFF;
            const int64_t x = int64_t(quarter % 2 ? 16384 - j : j) * kHalfPiQ30 / 16384;
            const int64_t v = (SinQ30(x) * 32767 + (kOne >> 1)) >> 30;
            t[i] = int16_t(quarter < 2 ? v : -v);
        }
        return t;
    }();
    return table;
}

// Phase advance a sample for a frequency in millihertz.
uint32_t Step(int64_t milliHz, int rate) { return uint32_t((milliHz << 32) / (int64_t(rate) * 1000)); }

// Exponential decay with time constant `samples`: each step multiplies by 1 - 1/samples.
class Decay {
public:
    explicit Decay(int64_t samples) : factor_(kOne - kOne / std::max<int64_t>(samples, 2)) {}
    int64_t Next() {  // Q30, from 1 down
        const int64_t v = level_;
        level_ = level_ * factor_ >> 30;
        return v;
    }

private:
    int64_t level_ = kOne, factor_;
};

int64_t Samples(int rate, int milliseconds) { return int64_t(rate) * milliseconds / 1000; }

// e^-x for 0 <= x <= pi/2, Q30 in and out, by its series: enough terms that the
// rest stays below one part in a million.
int64_t ExpMinus(int64_t x) {
    int64_t term = kOne, sum = kOne;
    for (int n = 1; n <= 24; ++n) {
        term = -(term * x >> 30) / n;
        sum += term;
    }
    return sum;
}

// One-pole low-pass: a = 1 - e^(-2 pi fc / fs), in Q16; fc up to fs/4.
class LowPass {
public:
    LowPass(int hz, int rate) : a_((kOne - ExpMinus(kTwoPiQ30 * std::min(hz, rate / 4) / rate)) >> 14) {}
    int64_t Next(int64_t x) {
        y_ += (x - y_) * a_ >> 16;
        return y_;
    }

private:
    int64_t a_, y_ = 0;
};

class HighPass {
public:
    HighPass(int hz, int rate) : low_(hz, rate) {}
    int64_t Next(int64_t x) { return x - low_.Next(x); }

private:
    LowPass low_;
};

// Chamberlin state-variable band-pass, run twice a sample so that its
// frequency may go up to half the Nyquist rate and it stays stable.
class BandPass {
public:
    // damping: 1/Q in Q16.
    explicit BandPass(int64_t damping) : q_(damping) {}
    void Tune(int64_t milliHz, int rate) { f_ = int64_t(Sine(Step(milliHz, rate) / 4)) * 4; }
    int64_t Next(int64_t x) {
        for (int pass = 0; pass < 2; ++pass) {
            low_ += f_ * band_ >> 16;
            const int64_t high = x - low_ - (q_ * band_ >> 16);
            band_ += f_ * high >> 16;
        }
        return band_;
    }

private:
    int64_t q_, f_ = 0, low_ = 0, band_ = 0;
};

// A harmonic's weight in a low-passed sawtooth: 1/k, and past the corner
// harmonic h (given in Q8) falling like a two-pole filter. Q15.
int64_t SawHarmonic(int k, int64_t hQ8) {
    const int64_t h2 = hQ8 * hQ8, k2 = int64_t(k) * k * 65536;
    return 32768 * h2 / (k * (h2 + k2));
}

// A soft clipper for drums: adds the harmonics that let a low thump carry on
// small speakers. x and the result are Q15.
int64_t Drive(int64_t x) {
    x = std::clamp<int64_t>(x, -32767, 32767);
    return (3 * x) / 2 - x * x * x / (2 * int64_t(32767) * 32767);
}

void FadeTail(std::vector<int32_t>& wave, size_t count) {
    count = std::min(count, wave.size());
    const size_t from = wave.size() - count;
    for (size_t i = 0; i < count; ++i) wave[from + i] = int32_t(int64_t(wave[from + i]) * int64_t(count - 1 - i) / int64_t(count));
}

S3mSample Make(const std::string& name, const std::vector<int32_t>& wave, uint32_t c2spd) {
    S3mSample s;
    s.name = name;
    s.data = ToPcm8(wave);
    s.c2spd = c2spd;
    return s;
}

S3mSample Looped(S3mSample s, uint32_t begin) {
    s.loop = true;
    s.loopBegin = begin;
    s.loopEnd = uint32_t(s.data.size());
    return s;
}

// A pitched sine with a falling pitch: kick and toms.
std::vector<int32_t> Thump(int samples, int endMilliHz, int sweepMilliHz, int sweepMs, int decayMs, int gainPercent) {
    std::vector<int32_t> wave(size_t(samples), 0);
    Decay sweep(Samples(kDrumRate, sweepMs)), body(Samples(kDrumRate, decayMs)), click(Samples(kDrumRate, 2));
    Noise noise(0x4B455354);
    LowPass clickTone(5000, kDrumRate);
    uint32_t phase = 0;
    for (int n = 0; n < samples; ++n) {
        const int64_t f = endMilliHz + (sweepMilliHz * sweep.Next() >> 30);
        phase += Step(f, kDrumRate);
        int64_t s = int64_t(Sine(phase)) * body.Next() >> 30;
        s = Drive(s * gainPercent / 100);
        s += (clickTone.Next(noise.Next()) * click.Next() >> 30) * 3 / 10;
        wave[size_t(n)] = int32_t(s);
    }
    FadeTail(wave, 256);
    return wave;
}

// Six square waves at clashing frequencies, as analogue drum machines ring
// their cymbals, with noise; the caller filters and shapes it.
class Metal {
public:
    Metal(int percent, int rate) {
        static constexpr int kMilliHz[6] = {205300, 304400, 369600, 522700, 540000, 800000};
        for (int i = 0; i < 6; ++i) step_[i] = Step(int64_t(kMilliHz[i]) * percent / 100, rate);
    }
    int64_t Next(Noise& noise, int noisePercent) {
        int64_t sum = 0;
        for (int i = 0; i < 6; ++i) {
            phase_[i] += step_[i];
            sum += phase_[i] & 0x80000000u ? 4000 : -4000;
        }
        return sum + int64_t(noise.Next()) * noisePercent / 100;
    }

private:
    uint32_t step_[6]{}, phase_[6]{};
};

std::vector<int32_t> Cymbal(int samples, int pitchPercent, int highPassHz, int decayMs, int noisePercent) {
    std::vector<int32_t> wave(static_cast<size_t>(samples));
    Metal metal(pitchPercent, kMetalRate);
    Noise noise(0x48415421);
    HighPass hp1(highPassHz, kMetalRate), hp2(highPassHz, kMetalRate);
    Decay env(Samples(kMetalRate, decayMs)), sting(Samples(kMetalRate, 12));
    for (int n = 0; n < samples; ++n) {
        const int64_t s = hp2.Next(hp1.Next(metal.Next(noise, noisePercent)));
        wave[size_t(n)] = int32_t(s * (env.Next() + sting.Next() / 2) >> 30);
    }
    FadeTail(wave, size_t(samples / 8));
    return wave;
}

// Phase of harmonic k of a wave whose fundamental turns `cycles` times in
// 2^log2Length samples: whole turns over that length, so the wave loops there.
uint32_t HarmonicPhase(int k, int cycles, int n, int log2Length) {
    return uint32_t((uint64_t(k) * uint64_t(cycles) * uint64_t(n)) << (32 - log2Length));
}

// Smoothstep 0..1 over `length` samples, Q15.
int64_t Rise(int n, int length) {
    if (n >= length) return 32768;
    const int64_t t = int64_t(n) * 32768 / length;
    return t * t / 32768 * (3 * 32768 - 2 * t) / 32768;
}

// Detuned copies of one low-passed sawtooth, each making a whole number of
// turns in the loop so that the chorus loops without a seam. The attack
// rises into the loop, which starts at `attack` samples.
std::vector<int32_t> Ensemble(const std::vector<int>& cycles, int log2Loop, int attack, int harmonics, int64_t cornerQ8,
                              int evenPercent, uint32_t seed) {
    const int total = attack + (1 << log2Loop);
    std::vector<int64_t> sum(static_cast<size_t>(total), 0);
    Noise phases(seed);
    for (int c : cycles) {
        for (int k = 1; k <= harmonics; ++k) {
            const uint32_t offset = phases.Bits();
            const int64_t amp = SawHarmonic(k, cornerQ8) * (k % 2 ? 100 : evenPercent) / 100;
            for (int n = 0; n < total; ++n)
                sum[size_t(n)] += amp * Sine(offset + HarmonicPhase(k, c, n, log2Loop)) >> 15;
        }
    }
    std::vector<int32_t> wave(static_cast<size_t>(total));
    for (int n = 0; n < total; ++n) wave[size_t(n)] = int32_t(sum[size_t(n)] * Rise(n, attack) >> 15);
    return wave;
}

// 64 samples a period: played at 16744 Hz, C-4 sounds at 261.6 Hz.
constexpr int kPeriod = 64;
constexpr uint32_t kC2spd64 = 16744;
// The bass has twice the period, for more harmonics in its low register.
constexpr uint32_t kC2spd128 = 33488;

}  // namespace

int32_t Sine(uint32_t phase) { return SineTable()[phase >> 16]; }

uint32_t Noise::Bits() {
    // xorshift32
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return state_;
}

int32_t Noise::Next() { return int32_t(Bits() >> 16) - 32768; }

std::vector<uint8_t> ToPcm8(const std::vector<int32_t>& wave) {
    int64_t peak = 0;
    for (int32_t v : wave) peak = std::max<int64_t>(peak, std::abs(int64_t(v)));
    std::vector<uint8_t> out(wave.size(), 0x80);
    if (peak == 0) return out;
    for (size_t i = 0; i < wave.size(); ++i) {
        const int64_t v = wave[i];
        out[i] = uint8_t(128 + (2 * v * 127 + (v < 0 ? -peak : peak)) / (2 * peak));
    }
    return out;
}

S3mSample Kick() {
    return Make("kick", Thump(int(Samples(kDrumRate, 350)), 46000, 140000, 28, 150, 130), kDrumRate);
}

S3mSample Tom() {
    return Make("tom", Thump(int(Samples(kDrumRate, 400)), 92000, 75000, 45, 140, 110), kDrumRate);
}

S3mSample Snare() {
    const int samples = int(Samples(kDrumRate, 300));
    std::vector<int32_t> wave(static_cast<size_t>(samples));
    Noise noise(0x534E4152);
    Decay toneEnv(Samples(kDrumRate, 45)), noiseEnv(Samples(kDrumRate, 95)), drop(Samples(kDrumRate, 12));
    HighPass hp(700, kDrumRate);
    BandPass crack(78000);
    crack.Tune(3200000, kDrumRate);
    uint32_t p1 = 0, p2 = 0;
    for (int n = 0; n < samples; ++n) {
        const int64_t bend = 40000 * drop.Next() >> 30;
        p1 += Step(180000 + bend, kDrumRate);
        p2 += Step(330000 + bend, kDrumRate);
        const int64_t tone = (int64_t(Sine(p1)) * 6 + int64_t(Sine(p2)) * 3) / 10 * toneEnv.Next() >> 30;
        const int64_t x = noise.Next();
        const int64_t hiss = (hp.Next(x) * 6 + crack.Next(x) * 5) / 10 * noiseEnv.Next() >> 30;
        wave[size_t(n)] = int32_t(tone * 7 / 10 + hiss);
    }
    FadeTail(wave, 512);
    return Make("snare", wave, kDrumRate);
}

S3mSample Clap() {
    const int samples = int(Samples(kDrumRate, 280));
    std::vector<int32_t> wave(static_cast<size_t>(samples));
    Noise noise(0x434C4150);
    BandPass body(60000);
    body.Tune(1150000, kDrumRate);
    // Several hands a few milliseconds apart, then the room.
    static constexpr int kBurstMs[] = {0, 9, 18, 28};
    int burst = 0;
    Decay env(Samples(kDrumRate, 4));
    for (int n = 0; n < samples; ++n) {
        if (burst < 4 && n == Samples(kDrumRate, kBurstMs[burst])) {
            env = Decay(Samples(kDrumRate, burst == 3 ? 80 : 4));
            ++burst;
        }
        wave[size_t(n)] = int32_t(body.Next(noise.Next()) * env.Next() >> 30);
    }
    FadeTail(wave, 512);
    return Make("clap", wave, kDrumRate);
}

S3mSample ClosedHat() { return Make("closed hat", Cymbal(int(Samples(kMetalRate, 90)), 170, 6500, 18, 80), kMetalRate); }

S3mSample OpenHat() { return Make("open hat", Cymbal(int(Samples(kMetalRate, 400)), 170, 6500, 110, 80), kMetalRate); }

S3mSample Crash() { return Make("crash", Cymbal(int(Samples(kMetalRate, 1300)), 230, 3500, 420, 110), kMetalRate); }

S3mSample Riser(int tenthsOfSeconds) {
    const int samples = kRiserRate * tenthsOfSeconds / 10;
    std::vector<int32_t> wave(static_cast<size_t>(samples));
    Noise noise(0x52495345);
    BandPass sweep(32768);  // Q of 2: a little whistle in the whoosh
    for (int n = 0; n < samples; ++n) {
        const int64_t t = int64_t(n) * 32768 / samples;  // Q15
        sweep.Tune(250000 + 5500000 * t / 32768 * t / 32768, kRiserRate);
        wave[size_t(n)] = int32_t(sweep.Next(noise.Next()) * t / 32768 * t / 32768);
    }
    FadeTail(wave, 400);
    return Make("riser", wave, kRiserRate);
}

S3mSample Bass() {
    // A sawtooth whose filter closes over the first sixteen periods while it
    // falls to its sustain level; from then on it repeats one period exactly.
    constexpr int kPeriod128 = 128, kAttack = 16 * kPeriod128, kHarmonics = 56;
    constexpr int64_t kOpen = 24 * 256, kClosed = 3 * 256 + 128;
    std::vector<int32_t> wave(static_cast<size_t>(kAttack + kPeriod128));
    for (int n = 0; n < int(wave.size()); ++n) {
        const int64_t left = std::max(0, kAttack - n);  // samples of attack to go
        const int64_t fall = left * left * 32768 / (int64_t(kAttack) * kAttack);  // Q15, 1 .. 0
        const int64_t corner = kClosed + (kOpen - kClosed) * fall / 32768;
        const int64_t level = 20000 + 12768 * fall / 32768;
        int64_t sum = 0;
        for (int k = 1; k <= kHarmonics; ++k)
            sum += SawHarmonic(k, corner) * Sine(HarmonicPhase(k, 1, n, 7)) >> 15;
        wave[size_t(n)] = int32_t(sum * level >> 15);
    }
    return Looped(Make("bass", wave, kC2spd128), kAttack);
}

S3mSample Pad() {
    // Three voices about 13 cents apart beating slowly over a 16384-sample loop.
    static_assert(16384 / kPeriod == 256);
    return Looped(Make("pad", Ensemble({254, 256, 258}, 14, 4096, 22, 7 * 256, 100, 0x50414421), kC2spd64), 4096);
}

S3mSample Lead() {
    // Brighter and hollower than the pad (weak even harmonics), with a quick attack.
    static_assert(8192 / kPeriod == 128);
    return Looped(Make("lead", Ensemble({127, 128, 129}, 13, 512, 20, 12 * 256, 55, 0x4C454144), kC2spd64), 512);
}

S3mSample Pluck() {
    // The upper harmonics die first, as on a plucked string.
    constexpr int kSamples = 9000, kHarmonics = 16;
    std::vector<int64_t> sum(kSamples, 0);
    for (int k = 1; k <= kHarmonics; ++k) {
        Decay env(4800 * 3 / (2 + k));
        const int64_t amp = SawHarmonic(k, 16 * 256) * (k % 2 ? 100 : 70) / 100;
        for (int n = 0; n < kSamples; ++n)
            sum[size_t(n)] += (amp * Sine(HarmonicPhase(k, 1, n, 6)) >> 15) * env.Next() >> 30;
    }
    std::vector<int32_t> wave(kSamples);
    for (int n = 0; n < kSamples; ++n) wave[size_t(n)] = int32_t(sum[size_t(n)] * Rise(n, 24) >> 15);
    FadeTail(wave, 1024);
    return Make("pluck", wave, kC2spd64);
}

S3mSample Chip() {
    // A band-limited square, for the tracker arpeggios.
    std::vector<int32_t> wave(kPeriod);
    for (int n = 0; n < kPeriod; ++n) {
        int64_t sum = 0;
        for (int k = 1; k <= 15; k += 2) sum += (32768 / k) * Sine(HarmonicPhase(k, 1, n, 6)) >> 15;
        wave[size_t(n)] = int32_t(sum);
    }
    return Looped(Make("chip", wave, kC2spd64), 0);
}

}  // namespace compose
