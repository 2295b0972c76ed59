#include "effects/logo.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>  // WebAssembly's vectors under SSE2's names
#endif

#include "display/display.h"
#include "effects/effects.h"
#include "effects/simd.h"
#include "effects/tables.h"
#include "pc/pc.h"
#include "sound/music.h"

namespace effects {

namespace {

constexpr int kW = 320, kH = 200;
constexpr int kSmearPixels = 63358;

const LogoParameters kLogos[5] = {
    {true, false, 52, 6}, {true, true, 52, 6}, {true, false, 32, 4}, {false, true, 126, 10}, {true, true, 16, 4},
};

// A key ends the logo phase whatever it is; it is taken and forgotten.
bool KeyTaken() {
    if (!pc::KeyWaiting()) return false;
    pc::Regs regs;
    regs.eax = 0x1000;
    pc::Int16(regs);
    return true;
}

void SwitchToHiRes() {
    if (!display::SetHiResMode()) Shutdown(true);
    display::ReleaseFrame(display::WorkBuffer);
    if (!display::AllocFrame640(display::WorkBuffer)) Shutdown(true);
}

}  // namespace

int32_t LogoFlashOffset(uint8_t c) {
    const int32_t v = PulseTable[c];
    return EaseTable[uint8_t(2 * v)] >> 6;
}

void AddLogoLayerLiteral(int32_t dx, int32_t dy, uint8_t* frame, const uint8_t* picture) {
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const int sx = x - dx, sy = y - dy;
            if (sx < 0 || sx >= kW || sy < 0 || sy >= kH) continue;
            frame[y * kW + x] = uint8_t(frame[y * kW + x] + (picture[sy * kW + sx] >> 2));
        }
}

void AddLogoLayer(int32_t dx, int32_t dy, uint8_t* frame, const uint8_t* picture) {
    // The rows and columns that have a source, worked out once, so the inner
    // loop is a straight run the compiler turns into vector adds.
    const int x0 = std::max(0, dx), x1 = std::min(kW, kW + dx);
    const int y0 = std::max(0, dy), y1 = std::min(kH, kH + dy);
    if (x0 >= x1) return;
    for (int y = y0; y < y1; ++y) {
        uint8_t* dst = frame + y * kW + x0;
        const uint8_t* src = picture + (y - dy) * kW + (x0 - dx);
        for (int i = 0, n = x1 - x0; i < n; ++i) dst[i] = uint8_t(dst[i] + (src[i] >> 2));
    }
}

void WobbleFrameLiteral(const int32_t dx[4], const int32_t dy[4], uint8_t* frame, const uint8_t* picture) {
    std::memset(frame, 0, kW * kH);
    for (int j = 0; j < 4; ++j) AddLogoLayerLiteral(dx[j], dy[j], frame, picture);
}

void PrepareWobblePicture(const uint8_t* picture, uint8_t* quarters) {
    std::memset(quarters, 0, kWobbleBytes);
    for (int y = 0; y < kH; ++y) {
        uint8_t* row = quarters + (y + kWobbleMargin) * kWobbleStride + kWobbleMargin;
        for (int x = 0; x < kW; ++x) row[x] = uint8_t(picture[y * kW + x] >> 2);
    }
}

namespace {

// Where layer j's source row for frame row 0 starts: frame pixel (x, y) reads
// the quarters at (x - dx, y - dy), counted from the border's corner.
const uint8_t* LayerOrigin(const uint8_t* quarters, int32_t dx, int32_t dy) {
    return quarters + (kWobbleMargin - dy) * kWobbleStride + (kWobbleMargin - dx);
}

// Layer sums wrap at 256 like the one-at-a-time additions they replace.
void WobbleRowsPortable(const uint8_t* const origin[4], uint8_t* frame) {
    for (int y = 0; y < kH; ++y) {
        const size_t at = size_t(y) * kWobbleStride;
        const uint8_t *a = origin[0] + at, *b = origin[1] + at, *c = origin[2] + at, *d = origin[3] + at;
        uint8_t* out = frame + y * kW;
        for (int x = 0; x < kW; ++x) out[x] = uint8_t(a[x] + b[x] + c[x] + d[x]);
    }
}

#if defined(__x86_64__)
__attribute__((target("avx2"))) void WobbleRowsAvx2(const uint8_t* const origin[4], uint8_t* frame) {
    for (int y = 0; y < kH; ++y) {
        const size_t at = size_t(y) * kWobbleStride;
        const uint8_t *a = origin[0] + at, *b = origin[1] + at, *c = origin[2] + at, *d = origin[3] + at;
        uint8_t* out = frame + y * kW;
        for (int x = 0; x < kW; x += 32) {
            const __m256i va = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + x));
            const __m256i vb = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + x));
            const __m256i vc = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(c + x));
            const __m256i vd = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + x));
            const __m256i sum = _mm256_add_epi8(_mm256_add_epi8(va, vb), _mm256_add_epi8(vc, vd));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), sum);
        }
    }
}
#endif

}  // namespace

void WobbleFrame(const int32_t dx[4], const int32_t dy[4], uint8_t* frame, const uint8_t* quarters,
                 const uint8_t* picture) {
    const uint8_t* origin[4];
    for (int j = 0; j < 4; ++j) {
        if (std::abs(dx[j]) > kWobbleMargin || std::abs(dy[j]) > kWobbleMargin) {
            std::memset(frame, 0, kW * kH);
            for (int i = 0; i < 4; ++i) AddLogoLayer(dx[i], dy[i], frame, picture);
            return;
        }
        origin[j] = LayerOrigin(quarters, dx[j], dy[j]);
    }
#if defined(__x86_64__)
    if (UseAvx2()) return WobbleRowsAvx2(origin, frame);
#endif
    WobbleRowsPortable(origin, frame);
}

void SmearFrameLiteral(const uint8_t* s, uint8_t* d) {
    for (int k = 0; k < kSmearPixels; ++k)
        d[321 + k] = uint8_t((s[k] + s[k + 1] + s[k + 4] + s[k + 318] + s[k + 324] + s[k + 638] + s[k + 640] +
                              s[k + 644] + 3) >> 3);
}

namespace {

#if defined(__SSE2__)
constexpr int kTaps[8] = {0, 1, 4, 318, 324, 638, 640, 644};
#endif

// The eight samples are summed as 16-bit words, two pixels to a word: the
// odd pixels' sum comes from the words shifted down, the even pixels' sum is
// what is left of the words' sum without it (no sum exceeds 2,043, so
// neither spills into the other). The same integer arithmetic as the literal
// loop, so the same bytes. The last step overlaps the one before it, which
// writes the same bytes again.
#if defined(__SSE2__)
void SmearPortable(const uint8_t* s, uint8_t* d) {
    const __m128i three = _mm_set1_epi16(3);
    const __m128i high = _mm_set1_epi16(int16_t(0xFF00));
    for (int k = 0;; k += 16) {
        if (k + 16 > kSmearPixels) k = kSmearPixels - 16;
        __m128i words = _mm_setzero_si128(), odd = _mm_setzero_si128();
        for (int tap : kTaps) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + k + tap));
            words = _mm_add_epi16(words, v);
            odd = _mm_add_epi16(odd, _mm_srli_epi16(v, 8));
        }
        const __m128i even = _mm_sub_epi16(words, _mm_slli_epi16(odd, 8));
        const __m128i out = _mm_or_si128(_mm_srli_epi16(_mm_add_epi16(even, three), 3),
                                         _mm_and_si128(_mm_slli_epi16(_mm_add_epi16(odd, three), 5), high));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 321 + k), out);
        if (k + 16 == kSmearPixels) break;
    }
}
#else
void SmearPortable(const uint8_t* s, uint8_t* d) { SmearFrameLiteral(s, d); }
#endif

#if defined(__x86_64__)
// A sum of samples of 32 pixels as the words' sum and the odd pixels' sum.
struct SmearSum {
    __m256i words, odd;
};

__attribute__((target("avx2"))) inline SmearSum Sample(const uint8_t* at) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
    return {v, _mm256_srli_epi16(v, 8)};
}

__attribute__((target("avx2"))) inline SmearSum operator+(SmearSum a, SmearSum b) {
    return {_mm256_add_epi16(a.words, b.words), _mm256_add_epi16(a.odd, b.odd)};
}

__attribute__((target("avx2"))) inline void Put(uint8_t* ring, int slot, SmearSum sum) {
    _mm256_store_si256(reinterpret_cast<__m256i*>(ring + slot), sum.words);
    _mm256_store_si256(reinterpret_cast<__m256i*>(ring + 1024 + slot), sum.odd);
}

__attribute__((target("avx2"))) inline SmearSum Take(const uint8_t* ring, int slot) {
    return {_mm256_load_si256(reinterpret_cast<const __m256i*>(ring + slot)),
            _mm256_load_si256(reinterpret_cast<const __m256i*>(ring + 1024 + slot))};
}

__attribute__((target("avx2"))) inline __m256i Average(SmearSum sum) {
    const __m256i three = _mm256_set1_epi16(3);
    const __m256i high = _mm256_set1_epi16(int16_t(0xFF00));
    const __m256i even = _mm256_sub_epi16(sum.words, _mm256_slli_epi16(sum.odd, 8));
    return _mm256_or_si256(_mm256_srli_epi16(_mm256_add_epi16(even, three), 3),
                           _mm256_and_si256(_mm256_slli_epi16(_mm256_add_epi16(sum.odd, three), 5), high));
}

constexpr int kRing = 1024;  // slots of 32 pixels; holds two rows and a step

// One step of 32 pixels from k. Until the rings hold them, in the first rows,
// the returning pairs are summed afresh.
template <bool kFreshAbove, bool kFreshSame>
__attribute__((target("avx2"))) inline void SmearStep(const uint8_t* s, uint8_t* d, int k, uint8_t* pairs04,
                                                      uint8_t* pairs06, int slot) {
    const SmearSum at638 = Sample(s + k + 638), at644 = Sample(s + k + 644);
    const SmearSum below04 = Sample(s + k + 640) + at644;  // +640, +644
    const SmearSum above04 = kFreshAbove ? Sample(s + k) + Sample(s + k + 4) : Take(pairs04, slot);
    const SmearSum same06 = kFreshSame ? Sample(s + k + 318) + Sample(s + k + 324) : Take(pairs06, slot);
    Put(pairs04, (slot + 640) & (kRing - 1), below04);
    Put(pairs06, (slot + 320) & (kRing - 1), at638 + at644);  // +318, +324 one row down
    const SmearSum sum = above04 + Sample(s + k + 1) + same06 + below04 + at638;
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + 321 + k), Average(sum));
}

// Thirty-two pixels a step. Two pairs of samples come back in later rows:
// the pair at +0 and +4 is the pair at +640 and +644 of the pixel two rows
// up, and the pair at +318 and +324 the pair at +638 and +644 of the pixel
// one row up. Each is summed once and kept in a small ring until it is
// needed again, which saves a fifth of the vector work.
__attribute__((target("avx2"))) void SmearAvx2(const uint8_t* s, uint8_t* d) {
    alignas(32) uint8_t pairs04[2 * kRing], pairs06[2 * kRing];
    int k = 0;
    for (; k < 320; k += 32) SmearStep<true, true>(s, d, k, pairs04, pairs06, k);
    for (; k < 640; k += 32) SmearStep<true, false>(s, d, k, pairs04, pairs06, k);
    // Two steps a turn: the second's slots follow the first's without wrapping.
    for (; k + 64 <= kSmearPixels; k += 64) {
        const int slot = k & (kRing - 1);
        SmearStep<false, false>(s, d, k, pairs04, pairs06, slot);
        SmearStep<false, false>(s, d, k + 32, pairs04, pairs06, slot + 32);
    }
    for (; k + 32 <= kSmearPixels; k += 32) SmearStep<false, false>(s, d, k, pairs04, pairs06, k & (kRing - 1));
    // The last pixels: one step that overlaps the one before it and writes
    // the same bytes again.
    k = kSmearPixels - 32;
    SmearSum sum = Sample(s + k);
    for (int tap : {1, 4, 318, 324, 638, 640, 644}) sum = sum + Sample(s + k + tap);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + 321 + k), Average(sum));
}
#endif

}  // namespace

void SmearFrame(const uint8_t* s, uint8_t* d) {
#if defined(__x86_64__)
    if (UseAvx2()) return SmearAvx2(s, d);
#endif
    SmearPortable(s, d);
}

namespace {
// The logo in quarters inside its border of zeros, for the wobble.
std::vector<uint8_t> gWobbleQuarters;
}  // namespace

LogoResult RunLogo(int32_t phases[4], const int32_t steps[4], const LogoParameters& logo, const uint8_t* pixels,
                   const uint8_t* paletteBytes) {
    display::Palette palette;
    std::memcpy(palette.data(), paletteBytes, palette.size());
    display::Palette working;

    sound::PollPlayStatus();
    const uint32_t startPosition = sound::PlayStatus.position;
    const int32_t q = logo.amplitude / 32;
    int32_t amplitude = logo.amplitude - int32_t(sound::PlayStatus.row) * q;
    int32_t dx[4] = {}, dy[4] = {};
    uint8_t c = 0;
    // The sequence sizes it before its first logo, so that no logo's start
    // obtains memory between frames; the loop itself never does.
    if (gWobbleQuarters.size() < kWobbleBytes) gWobbleQuarters.resize(kWobbleBytes);
    uint8_t* quarters = gWobbleQuarters.data();
    PrepareWobblePicture(pixels, quarters);

    do {
        for (int j = 0; j < 4; ++j) {
            // A displacement whose wobble is off keeps its last value, 0.
            if (logo.horizontal) dx[j] = ((CosTable[phases[j] % 360] * amplitude) / logo.divisor) >> 9;
            if (logo.vertical) dy[j] = ((SinTable[phases[j] % 360] * amplitude) / logo.divisor) >> 9;
            phases[j] += steps[j];
        }
        WobbleFrame(dx, dy, display::WorkBuffer.draw, quarters, pixels);
        display::ShiftBrightness(palette, LogoFlashOffset(c++), working);
        display::UploadPalette(working);
        display::PresentFrame320(display::WorkBuffer.draw);
        if (KeyTaken()) return LogoResult::Skipped;
        sound::PollPlayStatus();
        amplitude = logo.amplitude - int32_t(sound::PlayStatus.row) * q;
    } while (sound::PlayStatus.row < 32);

    std::memcpy(display::SpareBuffer.draw, display::WorkBuffer.draw, display::kFrame320Bytes);
    display::UploadPalette(palette);
    do {
        if (KeyTaken()) return LogoResult::Skipped;
        SmearFrame(display::WorkBuffer.draw, display::SpareBuffer.draw);
        std::swap(display::WorkBuffer.draw, display::SpareBuffer.draw);
        display::PresentFrame320(display::WorkBuffer.draw);
        sound::PollPlayStatus();
    } while (sound::PlayStatus.position == startPosition);
    return LogoResult::Completed;
}

void RunLogoSequence() {
    // The phases carry over from logo to logo; only wobble frames move them.
    int32_t phases[4] = {0, 75, 145, 230};
    const int32_t steps[4] = {1, 2, 1, 2};
    CurrentPhase = Phase::Logos;
    gWobbleQuarters.resize(kWobbleBytes);
    for (int logo = 0; logo < 5; ++logo) {
        CurrentPicture = LoadEntry(logo, true);
        display::UploadPalette(*CurrentPicture->palette);
        if (RunLogo(phases, steps, kLogos[logo], CurrentPicture->pixels, CurrentPicture->palette->data()) ==
            LogoResult::Skipped) {
            SwitchToHiRes();
            return;
        }
    }
    SwitchToHiRes();
    CurrentPhase = Phase::Title;
    CurrentPicture = LoadEntry(5, true);
    display::UploadPalette(*CurrentPicture->palette);
    // Straight to the screen, not through the work frame.
    display::PresentFrame640(CurrentPicture->pixels);
    RunTitlePulse();
}

}  // namespace effects
