#include "pc/bios_font.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace {

static_assert(sizeof("ß") == 3, "the expected strings below need a UTF-8 execution character set");

// ---- Code page 437 to UTF-8 -------------------------------------------------

struct Utf8Case {
    uint8_t byte;
    const char* utf8;
};

TEST(Cp437ToUtf8, GivesTheCodePage437Character) {
    const Utf8Case cases[] = {
        {0x00, " "},  // NUL shows as a blank cell
        {0x01, "☺"},   {0x0D, "♪"},  {0x10, "►"},  {0x11, "◄"},  {0x1F, "▼"},
        {0x20, " "},   {0x41, "A"},  {0x7E, "~"},  {0x7F, "⌂"},
        {0x80, "Ç"},   {0x9E, "₧"},  {0xA9, "⌐"},  {0xB0, "░"},  {0xB3, "│"},
        {0xC9, "╔"},   {0xDA, "┌"},  {0xDB, "█"},  {0xDF, "▀"},
        {0xE0, "α"},   {0xE1, "ß"},  {0xE3, "π"},  {0xEC, "∞"},  {0xF0, "≡"},
        {0xFE, "■"},   {0xFF, "\u00A0"},
    };
    for (const Utf8Case& c : cases) {
        EXPECT_STREQ(pc::Cp437ToUtf8(c.byte), c.utf8) << "byte 0x" << std::hex << int(c.byte);
    }
}

// Reads one UTF-8 sequence, or returns U+FFFFFFFF when it is malformed or is
// not the whole string.
char32_t DecodeOne(const char* s) {
    const auto* p = reinterpret_cast<const unsigned char*>(s);
    int extra = p[0] < 0x80 ? 0 : (p[0] & 0xE0) == 0xC0 ? 1 : (p[0] & 0xF0) == 0xE0 ? 2 : -1;
    if (extra < 0) return 0xFFFFFFFFu;
    char32_t cp = extra == 0 ? p[0] : p[0] & (0x3F >> extra);
    for (int i = 1; i <= extra; ++i) {
        if ((p[i] & 0xC0) != 0x80) return 0xFFFFFFFFu;
        cp = (cp << 6) | (p[i] & 0x3F);
    }
    // Overlong forms would decode but are not UTF-8.
    const char32_t minimum[] = {0, 0x80, 0x800};
    if (cp < minimum[extra] || p[extra + 1] != 0) return 0xFFFFFFFFu;
    return cp;
}

TEST(Cp437ToUtf8, EveryByteEncodesItsTableEntry) {
    for (int byte = 1; byte < 256; ++byte) {
        EXPECT_EQ(DecodeOne(pc::Cp437ToUtf8(uint8_t(byte))), pc::kCp437ToUnicode[byte])
            << "byte 0x" << std::hex << byte;
    }
}

TEST(Cp437ToUnicode, ControlBytesAreSymbolsAndNoTwoBytesShareACharacter) {
    std::set<char32_t> seen;
    for (int byte = 1; byte < 256; ++byte) {
        char32_t cp = pc::kCp437ToUnicode[byte];
        bool control = cp < 0x20 || (cp >= 0x7F && cp < 0xA0);
        EXPECT_FALSE(control) << "byte 0x" << std::hex << byte << " maps to control character U+" << uint32_t(cp);
        EXPECT_TRUE(seen.insert(cp).second) << "byte 0x" << std::hex << byte << " repeats U+" << uint32_t(cp);
    }
}

// ---- Glyphs -----------------------------------------------------------------

struct Font {
    const char* name;
    const uint8_t* data;
    int rows;
    const uint8_t* Glyph(int c) const { return data + c * rows; }
    std::vector<uint8_t> Rows(int c) const { return {Glyph(c), Glyph(c) + rows}; }
};

const Font kFonts[] = {
    {"8x16", &pc::kFont8x16[0][0], 16},
    {"8x8", &pc::kFont8x8[0][0], 8},
};

bool Blank(const Font& f, int c) {
    for (int r = 0; r < f.rows; ++r) {
        if (f.Glyph(c)[r] != 0) return false;
    }
    return true;
}

TEST(BiosFont, OnlyNulSpaceAndNoBreakSpaceAreBlankAndNoTwoGlyphsAreAlike) {
    for (const Font& f : kFonts) {
        std::vector<std::vector<uint8_t>> seen(256);
        for (int c = 0; c < 256; ++c) {
            bool blank_char = c == 0x00 || c == 0x20 || c == 0xFF;
            EXPECT_EQ(Blank(f, c), blank_char) << f.name << " glyph 0x" << std::hex << c;
            if (blank_char) continue;
            // A repeated glyph means a font stood in an approximation (╔ drawn
            // as ┌) or a character at the wrong code point.
            for (int other = 0; other < c; ++other) {
                EXPECT_NE(f.Rows(c), f.Rows(other))
                    << f.name << " glyphs 0x" << std::hex << other << " and 0x" << c << " are the same";
            }
        }
    }
}

// The block elements pin down row order and bit order: a font stored upside
// down or mirrored swaps ▀ with ▄ and ▌ with ▐.
TEST(BiosFont, BlockElementsFillTheirPartOfTheCell) {
    for (const Font& f : kFonts) {
        const uint8_t* full = f.Glyph(0xDB);
        const uint8_t* lower = f.Glyph(0xDC);
        const uint8_t* left = f.Glyph(0xDD);
        const uint8_t* right = f.Glyph(0xDE);
        const uint8_t* upper = f.Glyph(0xDF);
        for (int r = 0; r < f.rows; ++r) {
            SCOPED_TRACE(std::string(f.name) + " row " + std::to_string(r));
            EXPECT_EQ(full[r], 0xFF);
            EXPECT_EQ(left[r], 0xF0);
            EXPECT_EQ(right[r], 0x0F);
            // Half blocks stacked in text mode must tile without a gap.
            EXPECT_EQ(upper[r] | lower[r], 0xFF);
            EXPECT_EQ(upper[r] & lower[r], 0x00);
            EXPECT_EQ(upper[r], r < f.rows / 2 ? 0xFF : 0x00);
        }
    }
}

// Which sides of the cell each box-drawing character joins, and with how many
// lines: up, down, left, right; 0 none, 1 single, 2 double.
struct BoxCase {
    uint8_t byte;
    const char* joins;
};

const BoxCase kBoxes[] = {
    {0xB3, "1100"}, {0xB4, "1110"}, {0xB5, "1120"}, {0xB6, "2210"}, {0xB7, "0210"},
    {0xB8, "0120"}, {0xB9, "2220"}, {0xBA, "2200"}, {0xBB, "0220"}, {0xBC, "2020"},
    {0xBD, "2010"}, {0xBE, "1020"}, {0xBF, "0110"}, {0xC0, "1001"}, {0xC1, "1011"},
    {0xC2, "0111"}, {0xC3, "1101"}, {0xC4, "0011"}, {0xC5, "1111"}, {0xC6, "1102"},
    {0xC7, "2201"}, {0xC8, "2002"}, {0xC9, "0202"}, {0xCA, "2022"}, {0xCB, "0222"},
    {0xCC, "2202"}, {0xCD, "0022"}, {0xCE, "2222"}, {0xCF, "1022"}, {0xD0, "2011"},
    {0xD1, "0122"}, {0xD2, "0211"}, {0xD3, "2001"}, {0xD4, "1002"}, {0xD5, "0102"},
    {0xD6, "0201"}, {0xD7, "2211"}, {0xD8, "1122"}, {0xD9, "1010"}, {0xDA, "0101"},
};

// The pixels a glyph has on one edge of its cell: a row for top and bottom,
// a column (one bit per row) for left and right.
uint32_t Edge(const Font& f, int c, int side) {
    const uint8_t* g = f.Glyph(c);
    if (side == 0) return g[0];
    if (side == 1) return g[f.rows - 1];
    uint32_t column = 0;
    for (int r = 0; r < f.rows; ++r) column = (column << 1) | ((g[r] >> (side == 2 ? 7 : 0)) & 1);
    return column;
}

// Box characters join their neighbours only if every line meets the cell
// edge exactly where the plain │ ║ ─ ═ meet it; a stand-in ┌ for ╔ fails too.
TEST(BiosFont, BoxDrawingLinesMeetTheNeighbouringCells) {
    for (const Font& f : kFonts) {
        for (int side = 0; side < 4; ++side) {
            const bool vertical = side < 2;
            const uint32_t line[3] = {0, Edge(f, vertical ? 0xB3 : 0xC4, side),
                                      Edge(f, vertical ? 0xBA : 0xCD, side)};
            ASSERT_NE(line[1], 0u) << f.name << " side " << side;
            ASSERT_NE(line[2], 0u) << f.name << " side " << side;
            ASSERT_NE(line[1], line[2]) << f.name << " side " << side;
            for (const BoxCase& box : kBoxes) {
                EXPECT_EQ(Edge(f, box.byte, side), line[box.joins[side] - '0'])
                    << f.name << " glyph 0x" << std::hex << int(box.byte) << " side " << side;
            }
        }
    }
}

}  // namespace
