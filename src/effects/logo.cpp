#include "effects/logo.h"

#include <algorithm>
#include <cstring>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "display/display.h"
#include "effects/effects.h"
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

__attribute__((optimize("no-tree-vectorize"))) void SmearFrameLiteral(const uint8_t* s, uint8_t* d) {
    for (int k = 0; k < kSmearPixels; ++k)
        d[321 + k] = uint8_t((s[k] + s[k + 1] + s[k + 4] + s[k + 318] + s[k + 324] + s[k + 638] + s[k + 640] +
                              s[k + 644] + 3) >> 3);
}

void SmearFrame(const uint8_t* s, uint8_t* d) {
    int k = 0;
#if defined(__SSE2__)
    // Sixteen pixels at a time: the eight samples widened to 16 bits, summed
    // with the 3, shifted and packed back. The same integer arithmetic as the
    // literal loop, so the same bytes.
    const __m128i zero = _mm_setzero_si128();
    const __m128i three = _mm_set1_epi16(3);
    constexpr int kTaps[8] = {0, 1, 4, 318, 324, 638, 640, 644};
    for (; k + 16 <= kSmearPixels; k += 16) {
        __m128i lo = three, hi = three;
        for (int tap : kTaps) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + k + tap));
            lo = _mm_add_epi16(lo, _mm_unpacklo_epi8(v, zero));
            hi = _mm_add_epi16(hi, _mm_unpackhi_epi8(v, zero));
        }
        const __m128i out = _mm_packus_epi16(_mm_srli_epi16(lo, 3), _mm_srli_epi16(hi, 3));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 321 + k), out);
    }
#endif
    for (; k < kSmearPixels; ++k)
        d[321 + k] = uint8_t((s[k] + s[k + 1] + s[k + 4] + s[k + 318] + s[k + 324] + s[k + 638] + s[k + 640] +
                              s[k + 644] + 3) >> 3);
}

LogoResult RunLogo(int32_t phases[4], const int32_t steps[4], const LogoParameters& logo, const uint8_t* pixels,
                   const uint8_t* paletteBytes) {
    display::Palette palette;
    std::memcpy(palette.data(), paletteBytes, palette.size());
    display::Palette working;

    sound::PollPlayStatus();
    const uint32_t startPosition = sound::PlayStatus.position;
    const int32_t q = logo.amplitude / 32;
    int32_t amplitude = logo.amplitude - int32_t(sound::PlayStatus.row) * q;
    int32_t dx = 0, dy = 0;
    uint8_t c = 0;

    do {
        std::memset(display::WorkBuffer.draw, 0, display::kFrame320Bytes);
        for (int j = 0; j < 4; ++j) {
            if (logo.horizontal) dx = ((CosTable[phases[j] % 360] * amplitude) / logo.divisor) >> 9;
            if (logo.vertical) dy = ((SinTable[phases[j] % 360] * amplitude) / logo.divisor) >> 9;
            phases[j] += steps[j];
            AddLogoLayer(dx, dy, display::WorkBuffer.draw, pixels);
        }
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
