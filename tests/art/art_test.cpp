// The picture generator and what it made: data/kestrel.dat and data/kestrel.inv.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "art/art.h"
#include "art/pcx_budget.h"

namespace {

// An environment variable overrides the folder compiled into the test.
std::string SourceDir() {
    const char* dir = std::getenv("KESTREL_SOURCE_DIR");
    return dir ? dir : KESTREL_SOURCE_DIR;
}

std::string BuildDir() {
    const char* dir = std::getenv("KESTREL_BUILD_DIR");
    return dir ? dir : KESTREL_BUILD_DIR;
}

// A file that cannot be opened gives an empty string, which the callers treat as missing or stale.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Built on first use and kept for the whole test run; the determinism test builds a second copy to
// compare with it.
const art::Artwork& Generated() {
    static const art::Artwork a = art::MakeArtwork(art::DefaultSources());
    return a;
}

const std::string& Archive() {
    static const std::string dat = ReadFile(SourceDir() + "/data/kestrel.dat");
    // An empty or truncated archive throws here, which fails every test that reads it instead of
    // letting it read past the end.
    if (dat.size() <= size_t(art::kMetricsStart)) throw std::runtime_error("data/kestrel.dat missing or short");
    return dat;
}

// The show's reading of a run-length stream, independent of the encoder.
std::vector<uint8_t> Decode(const uint8_t* data, size_t size, size_t pixels) {
    std::vector<uint8_t> out;
    // Decoding stops once `pixels` values are out, so the padding between the data and the palette
    // is never read as pixels.
    for (size_t i = 0; i < size && out.size() < pixels; ++i) {
        // A byte of 192 or more is a count in its low six bits followed by the value: {194, 7}
        // gives 7, 7. A count with no value after it ends the stream.
        if (data[i] >= 192) {
            if (i + 1 >= size) break;
            out.insert(out.end(), size_t(data[i] & 63), data[i + 1]);
            ++i;
        } else {
            out.push_back(data[i]);
        }
    }
    return out;
}

// Glyph widths and heights from the metrics text at the end of the archive.
struct Metrics {
    int left = 0, right = 0, top = 0, bottom = 0;
    // Codes that no metrics line names stay absent, which the font tests check for.
    bool present = false;
};
std::vector<Metrics> ArchiveMetrics() {
    std::vector<Metrics> m(256);
    std::istringstream in(Archive().substr(art::kMetricsStart));
    std::string line;
    while (std::getline(in, line)) {
        int code, l, r, t, b;
        // A malformed line fails the test but is skipped, so the remaining glyphs are still
        // checked; codes outside 0..255 are dropped.
        if (std::sscanf(line.c_str(), "%d %d %d %d %d", &code, &l, &r, &t, &b) != 5) {
            ADD_FAILURE() << "metrics line: " << line;
            continue;
        }
        if (code >= 0 && code < 256) m[size_t(code)] = {l, r, t, b, true};
    }
    return m;
}

TEST(RleEncode, RunsAndLoneBytes) {
    struct Case {
        std::vector<uint8_t> row;
        std::vector<uint8_t> code;
    };
    // Counts use the low six bits, so a run is at most 63: 64 nines become a full run and one lone
    // 9, and 130 bytes of 200 become 63, 63 and 4 (255, 255, 196). A lone value of 192 or more is
    // coded as a run of one (193).
    const std::vector<Case> cases = {
        {{5}, {5}},
        {{191}, {191}},
        {{192}, {193, 192}},              // a lone byte that would read as a count
        {{7, 7}, {194, 7}},
        {std::vector<uint8_t>(63, 9), {255, 9}},
        {std::vector<uint8_t>(64, 9), {255, 9, 9}},
        {std::vector<uint8_t>(130, 200), {255, 200, 255, 200, 196, 200}},
        {{1, 2, 2, 250}, {1, 194, 2, 193, 250}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(art::RleEncode(c.row, int(c.row.size())), c.code);
        EXPECT_EQ(art::RleSize(c.row, int(c.row.size())), c.code.size());
    }
    // Runs stop at a row's end.
    EXPECT_EQ(art::RleEncode(std::vector<uint8_t>{4, 4, 4, 4}, 2), (std::vector<uint8_t>{194, 4, 194, 4}));
    // The test expects std::invalid_argument for five bytes in rows of two.
    EXPECT_THROW(art::RleEncode(std::vector<uint8_t>(5, 0), 2), std::invalid_argument);
}

TEST(Artwork, TwoRunsGiveTheSameBytes) {
    const art::Artwork again = art::MakeArtwork(art::DefaultSources());
    const art::Artwork& a = Generated();
    for (int i = 0; i < art::kEntryCount; ++i) {
        EXPECT_EQ(again.pictures[size_t(i)].pixels, a.pictures[size_t(i)].pixels) << "entry " << i + 1;
        EXPECT_EQ(again.pictures[size_t(i)].palette, a.pictures[size_t(i)].palette) << "entry " << i + 1;
    }
    EXPECT_EQ(again.metrics, a.metrics);
    EXPECT_EQ(again.invitation, a.invitation);
}

// Each entry of data/kestrel.dat is the generator's picture, coded within its
// byte range: header, run-length data, padding, palette at the very end.
TEST(Archive, EntriesAreTheGeneratorsPicturesWithinTheirBudgets) {
    const std::string& dat = Archive();
    const art::Artwork& a = Generated();
    for (int i = 0; i < art::kEntryCount; ++i) {
        SCOPED_TRACE(art::kEntries[size_t(i)].name);
        const art::EntryLayout& e = art::kEntries[size_t(i)];
        const art::Picture& p = a.pictures[size_t(i)];
        const auto* entry = reinterpret_cast<const uint8_t*>(dat.data()) + e.start;
        // The PCX header's first two bytes; bytes 8 to 11 hold the last column and row index,
        // little-endian.
        EXPECT_EQ(entry[0], 10);
        EXPECT_EQ(entry[1], 5);
        EXPECT_EQ(entry[8] | entry[9] << 8, e.width - 1);
        EXPECT_EQ(entry[10] | entry[11] << 8, e.height - 1);

        const std::vector<uint8_t> code = art::RleEncode(p.pixels, p.width);
        ASSERT_LE(code.size(), size_t(art::DataBudget(e)));
        // The bytes between the 128-byte header and the 768-byte palette at the entry's end:
        // run-length data followed by padding.
        const size_t room = size_t(e.end - e.start - 128 - 768);
        EXPECT_TRUE(std::equal(code.begin(), code.end(), entry + 128)) << "stale archive: rebuild it with kestrel-art";
        EXPECT_EQ(Decode(entry + 128, room, p.pixels.size()), p.pixels);
        // The archive stores each palette byte four times the generator's value, so shifting right
        // by 2 must give it back.
        for (size_t k = 0; k < 768; ++k) ASSERT_EQ(entry[e.end - e.start - 768 + k] >> 2, p.palette[k]) << k;
    }
    EXPECT_EQ(dat.substr(art::kMetricsStart), a.metrics);
}

TEST(Palettes, LogosAreBrightnessRamps) {
    const art::Artwork& a = Generated();
    // The first five entries are the logos.
    for (int i = 0; i < 5; ++i) {
        const art::Palette& p = a.pictures[size_t(i)].palette;
        EXPECT_EQ(art::Luma(art::Get(p, 0)), 0) << "logo " << i + 1 << ": black background";
        EXPECT_TRUE(art::RisesWithIndex(p, 0, 255)) << "logo " << i + 1;
        // Brightest at the top: a full-index pixel is the logo's highlight.
        EXPECT_GT(art::Luma(art::Get(p, 255)), 40 * 100) << "logo " << i + 1;
    }
}

TEST(Palettes, InvitationScreenSharesOneSmoothRamp) {
    const art::Artwork& a = Generated();
    const art::Palette& shared = a.pictures[9].palette;
    // Entries 7 to 9 must use exactly entry 10's palette; the loop indexes from 0.
    for (int i = 6; i < 9; ++i) EXPECT_EQ(a.pictures[size_t(i)].palette, shared) << "entry " << i + 1;
    EXPECT_TRUE(art::RisesWithIndex(shared, 0, art::kWarpColours - 1));
    for (int i = 1; i < art::kWarpColours; ++i) {
        const art::Rgb x = art::Get(shared, i - 1), y = art::Get(shared, i);
        // Neighbouring ramp colours may differ by at most 3 in total over red, green and blue.
        EXPECT_LE(std::abs(x.r - y.r) + std::abs(x.g - y.g) + std::abs(x.b - y.b), 3) << "a jump at " << i;
    }
}

TEST(Pictures, WarpInputsStayInTheirRanges) {
    const art::Artwork& a = Generated();
    const art::Picture& tex = a.pictures[6];
    ASSERT_GE(tex.pixels.size(), size_t(65300));
    // The texture index wraps at 64,000 and may read index 64,000 itself.
    EXPECT_TRUE(std::equal(tex.pixels.begin(), tex.pixels.begin() + 320 * 5, tex.pixels.begin() + 64000));
    // Heights are stored as the least byte of their level, and the sum stays in the ramp.
    int top = 0;
    for (uint8_t h : a.pictures[8].pixels) top = std::max(top, int(h / 3.56));
    EXPECT_LE(127 + top, art::kWarpColours - 1);
    // Entries 8 and 10 may use only 0 or indices past the ramp, so they never take a ramp colour.
    for (int i : {7, 9})
        for (uint8_t v : a.pictures[size_t(i)].pixels) ASSERT_TRUE(v == 0 || v >= art::kWarpColours) << "entry " << i + 1;
}

TEST(Font, CellsShareHeightAndBaseline) {
    const std::vector<Metrics> m = ArchiveMetrics();
    const art::Picture& sheet = Generated().pictures[7];
    // Line breaks have no glyph; the invitation test below then also refuses them inside a line.
    EXPECT_FALSE(m['\n'].present);
    EXPECT_FALSE(m['\r'].present);
    int height = -1;
    for (int c = 32; c < 127; ++c) {
        SCOPED_TRACE(c);
        ASSERT_TRUE(m[size_t(c)].present);
        const Metrics& g = m[size_t(c)];
        // The first glyph sets the shared height; every other one must match it.
        if (height < 0) height = g.bottom - g.top;
        EXPECT_EQ(g.bottom - g.top, height);
        EXPECT_GT(g.right, g.left);
        EXPECT_GE(g.left, 0);
        EXPECT_LE(g.right, 639);
        // A blank column at the glyph's right keeps letters apart.
        for (int y = g.top; y < g.bottom; ++y) EXPECT_EQ(sheet.pixels[size_t(y) * 640 + size_t(g.right)], 0);
    }
    EXPECT_GE(height, 12);
    EXPECT_LE(height, 19);  // lines are 20 rows apart
    // The space must be blank except its leftmost column, which is not checked.
    for (int y = m[' '].top; y < m[' '].bottom; ++y)
        for (int x = m[' '].left + 1; x <= m[' '].right; ++x) EXPECT_EQ(sheet.pixels[size_t(y) * 640 + x], 0);
}

TEST(Invitation, EveryLineFitsTheCanvasInTheFont) {
    const std::string text = ReadFile(SourceDir() + "/data/kestrel.inv");
    EXPECT_EQ(text, Generated().invitation) << "stale data/kestrel.inv: copy it from kestrel-art's output";
    EXPECT_EQ(text.find('\r'), std::string::npos);
    const std::vector<Metrics> m = ArchiveMetrics();
    std::istringstream in(text);
    std::string line;
    int lines = 0;
    while (std::getline(in, line)) {
        ++lines;
        // Besides the pixel width, a line may hold at most 79 characters.
        EXPECT_LE(line.size(), 79u) << line;
        int width = 0;
        for (unsigned char c : line) {
            EXPECT_TRUE(m[c].present) << "no glyph for " << int(c) << " in: " << line;
            // A glyph advances by right minus left, so the blank column at `right` is the next
            // glyph's start.
            width += m[c].right - m[c].left;
        }
        EXPECT_LT(width + 1, 640) << line;
    }
    EXPECT_GE(lines, 30);
    EXPECT_LE(lines, 240);
}

// A font of fixed width 10, space 5, for layout cases.
art::FontTable FixedFont() {
    art::FontTable f;
    // Each entry is {left, right, top, bottom, present}, so a letter is 10 px wide and the space 5
    // px.
    for (int c = 32; c < 127; ++c) f[size_t(c)] = {0, c == ' ' ? 5 : 10, 0, 19, true};
    return f;
}

TEST(Layout, WrapsCentresAndHangsItems) {
    const art::FontTable f = FixedFont();
    // 62 letters of 10 px fill 620 of the 624 px; the next word wraps.
    const std::string longWord(62, 'a');
    EXPECT_EQ(art::LayOutInvitation(longWord + " bb\n", f), longWord + "\nbb\n");
    // Centring pads with spaces: the 20 px line leaves 604 px, half of it is 302, which at 5 px a
    // space gives 60.
    EXPECT_EQ(art::LayOutInvitation("> ab\n", f), std::string(60, ' ') + "ab\n");  // (624 - 20) / 2 / 5
    EXPECT_EQ(art::LayOutInvitation("- " + std::string(60, 'c') + " dd\n", f),
              "- " + std::string(60, 'c') + "\n   dd\n");  // "- " is 15 px: three spaces
    // Plain lines join into one paragraph, an empty line stays, a "| " line keeps its spacing and
    // a "; " line is dropped.
    EXPECT_EQ(art::LayOutInvitation("one\ntwo\n\n| x  y\n; note\n", f), "one two\n\nx  y\n");
}

TEST(Layout, RefusesWhatTheShowCannotDraw) {
    art::FontTable f = FixedFont();
    EXPECT_THROW(art::LayOutInvitation("| " + std::string(63, 'a') + "\n", f), std::runtime_error);  // 630 px
    art::FontTable narrow = FixedFont();
    narrow['i'].right = 2;
    // At 2 px, 79 letters fit easily in pixels, so the refusal at 80 comes from the character
    // limit alone.
    EXPECT_NO_THROW(art::LayOutInvitation("| " + std::string(79, 'i') + "\n", narrow));
    EXPECT_THROW(art::LayOutInvitation("| " + std::string(80, 'i') + "\n", narrow), std::runtime_error);
    f['~'].present = false;
    EXPECT_THROW(art::LayOutInvitation("a ~ b\n", f), std::runtime_error);
    // A tab has no glyph in the table, so it is refused like a missing character.
    EXPECT_THROW(art::LayOutInvitation("a\tb\n", f), std::runtime_error);
}

TEST(Tool, FailsLoudlyOnTextItCannotLayOut) {
    const std::string build = BuildDir();
    const std::string dir = ::testing::TempDir() + "/art_tool";
    const std::string bad = dir + "/bad.txt";
    ASSERT_EQ(std::system(("mkdir -p " + dir).c_str()), 0);
    std::ofstream(bad) << "| " << std::string(78, 'W') << "\n";
    const std::string cmd = build + "/kestrel-art " + dir + " --text " + bad + " 2>" + dir + "/err";
    EXPECT_NE(std::system(cmd.c_str()), 0);
    EXPECT_NE(ReadFile(dir + "/err").find("too wide"), std::string::npos);
    // A refused layout must leave no metrics file in the output folder.
    EXPECT_FALSE(std::ifstream(dir + "/metrics.txt").good());
}

}  // namespace
