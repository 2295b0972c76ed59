/*
 * Checks the sine, cosine, ease and pulse tables against fixed entries after BuildTables has
 * filled them. A data-driven list covers the turning points, the first entries after zero and the
 * zero-filled end of the two shorter tables.
 */
#include <gtest/gtest.h>

#include "effects/tables.h"

namespace {

using effects::CosTable;
using effects::EaseTable;
using effects::PulseTable;
using effects::SinTable;

TEST(Tables, TellingValues) {
    // The tables are read straight after this call, so it must run before any lookup.
    effects::BuildTables();
    // Each case names its table only so that a failure message can say which one went wrong.
    struct Case {
        const char* table;
        const int32_t* values;
        int index;
        int32_t expected;
    } cases[] = {
        {"Sin", SinTable, 0, 0},       {"Sin", SinTable, 180, 0},     {"Sin", SinTable, 30, 256},
        {"Sin", SinTable, 150, 256},   {"Sin", SinTable, 90, 511},    {"Sin", SinTable, 210, -255},
        {"Sin", SinTable, 330, -256},  {"Sin", SinTable, 270, -511},  {"Cos", CosTable, 0, 512},
        {"Cos", CosTable, 60, 255},    {"Cos", CosTable, 300, 255},   {"Cos", CosTable, 90, 0},
        {"Cos", CosTable, 270, 0},     {"Cos", CosTable, 120, -256},  {"Cos", CosTable, 240, -255},
        {"Cos", CosTable, 180, -511},  {"Ease", EaseTable, 20, 169},  {"Ease", EaseTable, 60, 340},
        {"Ease", EaseTable, 100, 170}, {"Ease", EaseTable, 120, 0},   {"Ease", EaseTable, 140, -169},
        {"Ease", EaseTable, 180, -340},{"Ease", EaseTable, 220, -169},{"Ease", EaseTable, 239, -8},
        {"Pulse", PulseTable, 64, 0},  {"Pulse", PulseTable, 128, -256}, {"Pulse", PulseTable, 192, 0},
        {"Pulse", PulseTable, 239, 234},
    };
    // The message gives the table name and index, so one failing entry among many can be picked
    // out.
    for (const Case& c : cases) EXPECT_EQ(c.values[c.index], c.expected) << c.table << "[" << c.index << "]";

    // The first ten steps after zero pin down the rounding near the start, where sine climbs by 8
    // or 9 and cosine barely moves from 511.
    const int32_t sin1[] = {8, 17, 26, 35, 44, 53, 62, 71, 80, 88};
    const int32_t cos1[] = {511, 511, 511, 510, 510, 509, 508, 507, 505, 504};
    for (int i = 1; i <= 10; ++i) {
        EXPECT_EQ(SinTable[i], sin1[i - 1]) << i;
        EXPECT_EQ(CosTable[i], cos1[i - 1]) << i;
    }
    const int32_t ease1[] = {8, 17, 26, 35, 44, 53, 61, 70, 79, 87, 96, 105};
    for (int i = 1; i <= 12; ++i) EXPECT_EQ(EaseTable[i], ease1[i - 1]) << i;
    // The pulse table starts at 256 and falls slowly, so entry 0 is checked along with its
    // neighbours.
    const int32_t pulse0[] = {256, 255, 255, 255, 254, 254, 253, 252, 251, 249, 248, 246, 244};
    for (int i = 0; i <= 12; ++i) EXPECT_EQ(PulseTable[i], pulse0[i]) << i;
    // Only entries 0 to 239 of the ease and pulse tables carry values; 240 to 255 must stay zero.
    for (int i = 240; i < 256; ++i) {
        EXPECT_EQ(EaseTable[i], 0) << i;
        EXPECT_EQ(PulseTable[i], 0) << i;
    }
}

}  // namespace
