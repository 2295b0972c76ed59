#include "effects/tables.h"

#include <cmath>

namespace effects {

int32_t SinTable[360];
int32_t CosTable[360];
int32_t EaseTable[256];
int32_t PulseTable[256];

namespace {

constexpr double kPi = 3.141592653589793;

// The sine or cosine is taken with the x87's 64-bit mantissa and the product
// rounded to double before it is cut toward zero: EaseTable[100] is 170 that
// way and 169 with a double sine.
int32_t Scaled(long double scale, long double value) { return int32_t(std::trunc(double(scale * value))); }

}  // namespace

void BuildTables() {
    for (int i = 0; i < 360; ++i) {
        // The degree angle goes through single precision, which puts sin 90 and
        // cos 180 just short of 1 and -1: 511 and -511, not 512.
        const float theta = float(i * kPi / 180);
        SinTable[i] = Scaled(512.0L, std::sin(static_cast<long double>(theta)));
        CosTable[i] = Scaled(512.0L, std::cos(static_cast<long double>(theta)));
    }
    for (int i = 0; i < 256; ++i) {
        EaseTable[i] = 0;
        PulseTable[i] = 0;
    }
    for (int i = 0; i < 240; ++i) {
        EaseTable[i] = Scaled(340.0L, std::sin(static_cast<long double>(i * kPi / 120)));
        PulseTable[i] = Scaled(256.0L, std::cos(static_cast<long double>(i * kPi * 0.0078125)));
    }
}

}  // namespace effects
