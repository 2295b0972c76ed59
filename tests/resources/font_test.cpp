#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>

#include "resources/resource_files.h"

using namespace resource_files;
using resources::DrawTextLine;
using resources::FontMetrics;
using resources::GlyphMetrics;
using resources::kCanvasBytes;

namespace resources {
void PrintTo(const GlyphMetrics& g, std::ostream* os) {
    *os << "{" << g.left << ", " << g.right << ", " << g.top << ", " << g.bottom << "}";
}
}  // namespace resources

namespace {

// ---- Reading the metrics ------------------------------------------------------------

class MetricsTest : public ResourcesTest {
protected:
    // kestrel.dat with `text` where the metrics begin.
    void WriteArchive(const std::string& text) {
        Bytes file(resources::kMetricsStart, 0x0A);  // line ends before the text must not count
        file.insert(file.end(), text.begin(), text.end());
        WriteFile("kestrel.dat", file);
    }
};

TEST_F(MetricsTest, ReadsLinesWithTheOriginalsQuirks) {
    const std::string pad(250, ' ');
    struct Case {
        std::string name, text, out;
        std::vector<std::pair<int, GlyphMetrics>> entries;
    } cases[] = {
        {"values kept across lines", "64 10 20 30 50\n65 1 2", "\nERROR!\n Char: 65\n",
         {{64, {10, 20, 30, 50}}, {65, {1, 2, 30, 50}}}},
        {"blank line repeats the previous code", "66 1 2 3 4\n\n67 5 6 7 8", "\nERROR!\n Char: 66\n",
         {{66, {1, 2, 3, 4}}, {67, {5, 6, 7, 8}}}},
        {"last line read twice after a line end", "70 1 2 3 4\n71 9\n", "\nERROR!\n Char: 71\n\nERROR!\n Char: 71\n",
         {{70, {1, 2, 3, 4}}, {71, {9, 2, 3, 4}}}},
        {"no line end at all", "71 9", "\nERROR!\n Char: 71\n", {{71, {9, 0, 0, 0}}}},
        {"empty text", "", "\nERROR!\n Char: 0\n", {{0, {0, 0, 0, 0}}}},
        {"later lines win", "65 1 2 3 4\n65 5 6 7 8\n", "", {{65, {5, 6, 7, 8}}}},
        {"codes outside 0..255 skipped", "256 1 2 3 4\n-1 5 6 7 8\n300 9\n65 9 10 11 12",
         "\nERROR!\n Char: 300\n", {{0, {0, 0, 0, 0}}, {255, {0, 0, 0, 0}}, {65, {9, 10, 11, 12}}}},
        {"numbers are 16-bit", "65601 -1 70000 2 3", "", {{65, {-1, 4464, 2, 3}}}},
        {"tabs and signs", "\t+65\t-3  4 5\t6", "", {{65, {-3, 4, 5, 6}}}},
        // 254 characters make a line; the rest is the next one.
        {"long line cut at 254", pad + "65 1 2 3 4", "\nERROR!\n Char: 65\n\nERROR!\n Char: 2\n",
         {{65, {1, 0, 0, 0}}, {2, {3, 4, 0, 0}}}},
        // CR LF counts as one character, so this 253-character line and its
        // end still fit in one read.
        {"CR LF", std::string(243, ' ') + "65 1 2 3 4\r\n66 5 6 7 8\r\n", "",
         {{65, {1, 2, 3, 4}}, {66, {5, 6, 7, 8}}}},
        {"a lone CR ends no line", "65 1 2 3 4\r66 5 6 7 8", "", {{65, {1, 2, 3, 4}}, {66, {0, 0, 0, 0}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        resources::ResetFont();
        WriteArchive(c.text);
        ASSERT_TRUE(resources::ReadFontMetrics());
        EXPECT_EQ(TakeOut(), c.out);
        for (const auto& [code, expected] : c.entries) EXPECT_EQ(FontMetrics[code], expected) << "code " << code;
    }
}

TEST_F(MetricsTest, ArchiveShorterThanTheMetricsOffsetGivesAnEmptyText) {
    WriteFile("kestrel.dat", std::string("65 1 2 3 4\n"));
    ASSERT_TRUE(resources::ReadFontMetrics());
    EXPECT_EQ(Out(), "\nERROR!\n Char: 0\n");
    EXPECT_EQ(FontMetrics[65], (GlyphMetrics{0, 0, 0, 0}));
}

TEST_F(MetricsTest, FailuresReturnFalseWithTheirMessage) {
    EXPECT_FALSE(resources::ReadFontMetrics());
    EXPECT_EQ(TakeOut(), "Cannot open fonttab.asc\n");

    WriteArchive("65 1 2 3 4");
    resources::Faults() = {1, 0};
    EXPECT_FALSE(resources::ReadFontMetrics());
    EXPECT_EQ(TakeOut(), "\nHmmmm?\n");
    EXPECT_EQ(FontMetrics[65], (GlyphMetrics{0, 0, 0, 0}));
}

// A metrics text far longer than any font needs (a damaged archive, a
// gigabyte of lines) is read a line at a time, as the show reads it: in a
// process allowed 48 MB more than it has, 64 MB of text go through.
TEST_F(MetricsTest, ALongTextIsReadInBoundedMemory) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers' shadow memory leaves no address-space limit to set";
#else
    std::string line = "65 10 20 0 16\n";
    std::string chunk;
    while (chunk.size() < (1u << 20)) chunk += line;
    {
        std::ofstream out("kestrel.dat", std::ios::binary);
        out << std::string(size_t(resources::kMetricsStart), '\n');
        for (int i = 0; i < 64; ++i) out << chunk;
        out << "66 1 2 3 4\n";
    }
    std::fflush(nullptr);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        long pages = 0;
        std::ifstream("/proc/self/statm") >> pages;
        const rlim_t limit = rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE)) + (48u << 20);
        const rlimit bound{limit, limit};
        if (setrlimit(RLIMIT_AS, &bound) != 0) _exit(3);
        const bool read = resources::ReadFontMetrics();
        _exit(read && FontMetrics[65] == (GlyphMetrics{10, 20, 0, 16}) && FontMetrics[66] == (GlyphMetrics{1, 2, 3, 4})
                  ? 0
                  : 2);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << (WIFSIGNALED(status) ? "killed by signal " + std::to_string(WTERMSIG(status))
                                : "exit code " + std::to_string(WEXITSTATUS(status)));
#endif
}

// ---- Drawing ---------------------------------------------------------------------------

// A sheet whose every pixel tells where it is (and some are colour 0), and a
// canvas with guard bytes after its end.
class DrawTest : public ResourcesTest {
protected:
    static constexpr uint8_t kCanvasFill = 0xAA;
    static constexpr size_t kGuard = 4096;

    void SetUp() override {
        ResourcesTest::SetUp();
        UseSheet(640, 480);
        canvas_.assign(size_t(kCanvasBytes) + kGuard, kCanvasFill);
    }

    void UseSheet(int32_t width, int32_t height) {
        sheetPixels_.resize(size_t(width * height));
        for (size_t i = 0; i < sheetPixels_.size(); ++i) sheetPixels_[i] = uint8_t(i % 7 == 0 ? 0 : i % 251 + 1);
        sheet_ = {0, width, height, nullptr, sheetPixels_.data()};
        resources::FontSheet = &sheet_;
    }
    uint8_t SheetAt(int64_t row, int64_t column) const { return sheetPixels_[size_t(row * 640 + column)]; }
    uint8_t& At(int64_t index) { return canvas_[size_t(index)]; }
    uint8_t* Canvas() { return canvas_.data(); }

    using Ranges = std::vector<std::pair<int64_t, int64_t>>;
    // The canvas bytes of a width x rows rectangle at `pen`, row by row.
    static Ranges Rect(int64_t pen, int64_t width, int64_t rows) {
        Ranges out;
        for (int64_t r = 0; r < rows; ++r) out.push_back({pen + r * 640, pen + r * 640 + width});
        return out;
    }
    static Ranges Join(Ranges a, const Ranges& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    }

    // Every canvas byte outside the ranges [from, to) is untouched.
    void ExpectOnlyChanged(const Ranges& ranges) {
        std::vector<bool> allowed(canvas_.size());
        for (auto [from, to] : ranges)
            for (int64_t i = from; i < to; ++i) allowed[size_t(i)] = true;
        int stray = 0;
        for (size_t i = 0; i < canvas_.size(); ++i)
            if (!allowed[i] && canvas_[i] != kCanvasFill && ++stray <= 5) ADD_FAILURE() << "canvas byte " << i;
        EXPECT_EQ(stray, 0);
    }

    // The glyph's rectangle landed at `pen` as the original copies it:
    // canvas pen + 640 r + c from sheet row top + r, column left + 1 + c.
    void ExpectGlyph(int64_t pen, const GlyphMetrics& g) {
        for (int r = 0; r < g.bottom - g.top; ++r)
            for (int c = 0; c < g.right - g.left; ++c)
                ASSERT_EQ(At(pen + r * 640 + c), SheetAt(g.top + r, g.left + 1 + c)) << "row " << r << " column " << c;
    }

    std::vector<uint8_t> canvas_;
    std::vector<uint8_t> sheetPixels_;
    resources::PcxImage sheet_;
};

constexpr GlyphMetrics kA = {10, 20, 0, 16};

TEST_F(DrawTest, GlyphsAreSheetRectanglesAndThePenMovesByTheirWidth) {
    FontMetrics['A'] = kA;
    FontMetrics['C'] = {10, 20, 5, 5};  // no rows: moves the pen, draws nothing
    // 'B' has no metrics: neither draws nor moves.
    const int64_t line = 20 * 640;
    DrawTextLine("AB\nCA", 1, 20, Canvas());
    ExpectGlyph(line + 1, kA);
    ExpectGlyph(line + 21, kA);  // 'C' moved the pen on by 10
    ExpectOnlyChanged(Join(Rect(line + 1, 10, 16), Rect(line + 21, 10, 16)));
    // The sheet's colour 0 overwrites what the canvas held.
    EXPECT_EQ(SheetAt(0, 14), 0);
    EXPECT_EQ(At(line + 4), 0);
    EXPECT_EQ(Out(), "");
}

TEST_F(DrawTest, LinePastColumn639WrapsToTheNextRow) {
    FontMetrics['A'] = kA;
    DrawTextLine("AA", 635, 20, Canvas());
    const int64_t pen = 20 * 640 + 635;
    ExpectGlyph(pen, kA);
    ExpectGlyph(pen + 10, kA);
    EXPECT_EQ(At(21 * 640 + 4), SheetAt(0, 20));  // first glyph's last column, one row down
    EXPECT_EQ(At(21 * 640 + 5), SheetAt(0, 11));  // second glyph starts there
    ExpectOnlyChanged(Join(Rect(pen, 10, 16), Rect(pen + 10, 10, 16)));
}

TEST_F(DrawTest, NothingIsWrittenPastTheCanvas) {
    FontMetrics['A'] = kA;
    FontMetrics['W'] = {0, 700, 0, 3};
    struct Case {
        const char* name;
        const char* text;
        int32_t x, y;
        int64_t firstRowBytes;  // drawn from the glyph's first row; nothing else
    } cases[] = {
        {"y 5000", "A", 1, 5000, 0},
        {"row starting at 3,200,000 exactly", "A", 0, 5000, 0},
        {"last row of the canvas", "A", 1, 4999, 10},
        {"cut inside the last row", "A", 635, 4999, 5},
        {"wider than the canvas's last row", "W", 100, 4999, 540},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::fill(canvas_.begin(), canvas_.end(), kCanvasFill);
        DrawTextLine(c.text, c.x, c.y, Canvas());
        const int64_t pen = int64_t(c.y) * 640 + c.x;
        const GlyphMetrics& g = FontMetrics[uint8_t(c.text[0])];
        for (int64_t k = 0; k < c.firstRowBytes; ++k) ASSERT_EQ(At(pen + k), SheetAt(g.top, g.left + 1 + k));
        ExpectOnlyChanged(Rect(pen, c.firstRowBytes, 1));
    }
}

// Glyph rows that reach past the sheet are cut at its last byte: with a full
// 640x480 sheet (the original's limit lets one row read past it) and with a
// sheet smaller than 640x480.
TEST_F(DrawTest, NothingIsReadPastTheSheet) {
    FontMetrics['Z'] = {540, 640, 479, 480};  // starts at 307,100, just under the limit
    DrawTextLine("Z", 0, 0, Canvas());
    for (int c = 0; c < 99; ++c) ASSERT_EQ(At(c), SheetAt(479, 541 + c));
    ExpectOnlyChanged(Rect(0, 99, 1));

    std::fill(canvas_.begin(), canvas_.end(), kCanvasFill);
    UseSheet(640, 20);
    FontMetrics['T'] = {0, 10, 15, 25};    // rows 15..19 of 10 are in the sheet
    FontMetrics['E'] = {630, 650, 19, 21};  // columns 631..639 of row 19 are
    DrawTextLine("TE", 0, 0, Canvas());
    for (int r = 0; r < 5; ++r)
        for (int c = 0; c < 10; ++c) ASSERT_EQ(At(r * 640 + c), SheetAt(15 + r, 1 + c));
    for (int c = 0; c < 9; ++c) ASSERT_EQ(At(10 + c), SheetAt(19, 631 + c));
    ExpectOnlyChanged(Join(Rect(0, 10, 5), Rect(10, 9, 1)));
}

// right < left moves the pen back, but never before the canvas's start.
TEST_F(DrawTest, NegativeWidthMovesThePenBackWithinTheCanvas) {
    FontMetrics['A'] = kA;
    FontMetrics['<'] = {20, 10, 0, 16};
    DrawTextLine("A<A", 30, 0, Canvas());
    ExpectGlyph(30, kA);  // the second glyph drawn over the first
    ExpectOnlyChanged(Rect(30, 10, 16));

    std::fill(canvas_.begin(), canvas_.end(), kCanvasFill);
    DrawTextLine("<<A", 5, 0, Canvas());
    ExpectGlyph(0, kA);
    ExpectOnlyChanged(Rect(0, 10, 16));
}

}  // namespace
