/*
 * Checks the font metrics text line by line as the show reads it, then checks each glyph the show
 * will use against the font sheet. CheckMetrics splits the text at line feeds, drops a trailing
 * carriage return and reads five numbers per line with ReadNumber. Lines it cannot take become
 * problems, repeated codes become mistakes, and every accepted line is kept in order.
 * GlyphProblems then keeps only the last line for each code and tests its rectangle; when the
 * sheet is exactly 640x480 it also tests whether the rectangle holds a non-zero pixel. CodeName
 * and Shown only format text for the messages.
 */
#include "metrics.h"

#include <cctype>
#include <map>

#include "pcx_codec.h"

namespace pack {

namespace {

// Longer lines are reported and skipped without their numbers being read.
constexpr size_t kLongestLine = 253;  // plus its line end: the 254 the show reads at once

// One decimal integer after blanks, as the show's scan takes it.
bool ReadNumber(const std::string& line, size_t& at, long& value) {
    while (at < line.size() && std::isspace(uint8_t(line[at]))) ++at;
    // A sign with no digit after it fails; `at` has then moved past the blanks only.
    size_t p = at;
    bool negative = false;
    if (p < line.size() && (line[p] == '-' || line[p] == '+')) negative = line[p++] == '-';
    const size_t digits = p;
    long v = 0;
    while (p < line.size() && std::isdigit(uint8_t(line[p]))) {
        // Digits after the value reaches 1000000 are still consumed but no longer added, so v
        // cannot overflow. A capped value such as 9999999 still lies outside -32768..32767 and is
        // rejected by the caller.
        if (v < 1000000) v = v * 10 + (line[p] - '0');
        ++p;
    }
    if (p == digits) return false;
    value = negative ? -v : v;
    at = p;
    return true;
}

// Quotes a line for a message: anything past 40 characters becomes "...", and each unprintable
// byte shows as '?'.
std::string Shown(const std::string& line) {
    std::string s = line.size() > 40 ? line.substr(0, 40) + "..." : line;
    for (char& c : s) {
        if (!std::isprint(uint8_t(c))) c = '?';
    }
    return "\"" + s + "\"";
}

}  // namespace

MetricsCheck CheckMetrics(std::span<const uint8_t> text) {
    MetricsCheck check;
    if (text.empty()) {
        check.problems.push_back("the metrics text is empty");
        return check;
    }
    size_t begin = 0;
    int number = 0;
    // The loop ends when begin passes the last byte, so a final line feed adds no empty line. An
    // empty line in the middle is numbered and reported as not giving five numbers.
    while (begin < text.size()) {
        size_t end = begin;
        while (end < text.size() && text[end] != '\n') ++end;
        std::string line(text.begin() + begin, text.begin() + end);
        begin = end + 1;
        ++number;
        if (!line.empty() && line.back() == '\r') line.pop_back();  // DOS line ends
        const std::string where = "line " + std::to_string(number) + ": ";
        if (line.size() > kLongestLine) {
            check.problems.push_back(where + "longer than " + std::to_string(kLongestLine) +
                                     " characters; the show cuts it in two");
            continue;
        }
        // Numbers after the fifth, and any text after them, are never read. For "97 10 18 0 24"
        // this gives code 97, left 10, right 18, top 0 and bottom 24.
        long values[5] = {};
        size_t at = 0;
        int got = 0;
        while (got < 5 && ReadNumber(line, at, values[got])) ++got;
        if (got < 5) {
            check.problems.push_back(where + Shown(line) + " does not give five numbers (code left right top bottom)");
            continue;
        }
        // The code is checked before the 16-bit range, so a code of 300 gets the code message.
        if (values[0] < 0 || values[0] > 255) {
            check.problems.push_back(where + "character code " + std::to_string(values[0]) + " is not 0..255");
            continue;
        }
        bool fits = true;
        for (long v : values) fits = fits && v >= -32768 && v <= 32767;
        if (!fits) {
            check.problems.push_back(where + Shown(line) + " has a number outside -32768..32767");
            continue;
        }
        ++check.glyphs;
        const GlyphLine glyph{number, int(values[0]), int32_t(values[1]), int32_t(values[2]), int32_t(values[3]),
                              int32_t(values[4])};
        // Searching backwards reports a code given three times twice, each time against the
        // nearest earlier line; the break keeps it to one mistake per line.
        for (auto earlier = check.lines.rbegin(); earlier != check.lines.rend(); ++earlier) {
            if (earlier->code != glyph.code) continue;
            const bool same = earlier->left == glyph.left && earlier->right == glyph.right &&
                              earlier->top == glyph.top && earlier->bottom == glyph.bottom;
            check.mistakes.push_back(
                where + CodeName(glyph.code) + " is given again (line " + std::to_string(earlier->line) +
                " gave it first)" +
                (same ? ", with the same glyph: remove one of the two lines"
                      : "; the show takes the last line for a code, so line " + std::to_string(earlier->line) +
                            "'s glyph is never drawn: give one of the two lines the code of the character it draws"));
            break;
        }
        // Repeated codes are kept as well, so GlyphProblems can take the last one.
        check.lines.push_back(glyph);
    }
    return check;
}

// Only codes 33..126 get their character in quotes; 32 is named as a space, and other codes go by
// number only.
std::string CodeName(int code) {
    std::string name = "code " + std::to_string(code);
    if (code > 32 && code < 127) name += std::string(" ('") + char(code) + "')";
    if (code == 32) name += " (space)";
    return name;
}

std::vector<std::string> GlyphProblems(const MetricsCheck& metrics, const Picture& sheet) {
    constexpr int kSheetWidth = 640, kSheetHeight = 480;
    std::map<int, GlyphLine> used;  // the last line of each code is the one the show draws
    // Later lines overwrite earlier ones, and the map yields codes in ascending order, so problems
    // come out sorted by code.
    for (const GlyphLine& g : metrics.lines) used[g.code] = g;
    std::vector<std::string> problems;
    // The ink test below runs only on a sheet of exactly 640x480 with a full pixel buffer;
    // otherwise only the rectangle is checked.
    const bool sheetOk = sheet.width == kSheetWidth && sheet.height == kSheetHeight &&
                         sheet.pixels.size() == size_t(kSheetWidth) * kSheetHeight;
    for (const auto& [code, g] : used) {
        const std::string where = "line " + std::to_string(g.line) + ": " + CodeName(code) + ": ";
        const std::string numbers = " (" + std::to_string(g.left) + " " + std::to_string(g.right) + " " +
                                    std::to_string(g.top) + " " + std::to_string(g.bottom) + ")";
        // A space is a glyph of width only; 160 and 255 are the no-break
        // spaces of Latin-1 and of the PC's own code page.
        const bool blank = code == 32 || code == 160 || code == 255;
        // Equal left and right together with equal top and bottom is accepted for any code, blank
        // or not.
        if (g.left == g.right && g.top == g.bottom) continue;  // "no glyph", said outright
        if (g.left > g.right) {
            problems.push_back(where + "LEFT " + std::to_string(g.left) + " is greater than RIGHT " +
                               std::to_string(g.right) + ", a width of " + std::to_string(g.right - g.left) +
                               ": the glyph draws nothing and moves the pen back over the letters before it; "
                               "LEFT is the column before the glyph's first column, RIGHT its last column");
            continue;
        }
        if (g.top > g.bottom || (g.top == g.bottom && !blank)) {
            problems.push_back(where + "TOP " + std::to_string(g.top) + (g.top == g.bottom ? " equals" : " is below") +
                               " BOTTOM " + std::to_string(g.bottom) +
                               ": the glyph has no rows and draws nothing; TOP is the glyph's first row, BOTTOM "
                               "the row after its last");
            continue;
        }
        if (g.left == g.right && !blank) {
            problems.push_back(where + "LEFT equals RIGHT" + numbers +
                               ": the glyph has no width and draws nothing; LEFT is the column before the "
                               "glyph's first column, RIGHT its last column");
            continue;
        }
        // Left may be -1 because it names the column before the first drawn one, and bottom may be
        // 480 because it is one past the last row. For example, left -1 and right 7 draw columns
        // 0..7.
        if (g.left < -1 || g.right > kSheetWidth - 1 || g.top < 0 || g.bottom > kSheetHeight) {
            problems.push_back(where + "the glyph" + numbers +
                               " is not inside the 640x480 font sheet, so the show draws it cut or from the "
                               "wrong place; give columns left+1..right within 0..639 and rows top..bottom-1 "
                               "within 0..479");
            continue;
        }
        // Blank codes and zero-row glyphs have no pixels to look for.
        if (blank || !sheetOk || g.top == g.bottom) continue;
        bool inked = false;
        // Stops at the first non-zero index, so colour 0 counts as empty. For left 9, right 17,
        // top 0 and bottom 24 it scans columns 10..17 of rows 0..23.
        for (int y = g.top; y < g.bottom && !inked; ++y) {
            for (int x = g.left + 1; x <= g.right && !inked; ++x) inked = sheet.pixels[size_t(y) * kSheetWidth + size_t(x)] != 0;
        }
        if (!inked) {
            problems.push_back(where + "its cell in the font sheet, columns " + std::to_string(g.left + 1) + ".." +
                               std::to_string(g.right) + " and rows " + std::to_string(g.top) + ".." +
                               std::to_string(g.bottom - 1) +
                               ", holds no pixel, so the character shows as a gap; point the line at the "
                               "glyph's cell (kestrel-pack extract writes the sheet as 08-FontSheet.png)");
        }
    }
    return problems;
}

}  // namespace pack
