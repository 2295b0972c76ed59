#include "metrics.h"

#include <cctype>

namespace pack {

namespace {

constexpr size_t kLongestLine = 253;  // plus its line end: the 254 the show reads at once

// One decimal integer after blanks, as the show's scan takes it.
bool ReadNumber(const std::string& line, size_t& at, long& value) {
    while (at < line.size() && std::isspace(uint8_t(line[at]))) ++at;
    size_t p = at;
    bool negative = false;
    if (p < line.size() && (line[p] == '-' || line[p] == '+')) negative = line[p++] == '-';
    const size_t digits = p;
    long v = 0;
    while (p < line.size() && std::isdigit(uint8_t(line[p]))) {
        if (v < 1000000) v = v * 10 + (line[p] - '0');
        ++p;
    }
    if (p == digits) return false;
    value = negative ? -v : v;
    at = p;
    return true;
}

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
        long values[5] = {};
        size_t at = 0;
        int got = 0;
        while (got < 5 && ReadNumber(line, at, values[got])) ++got;
        if (got < 5) {
            check.problems.push_back(where + Shown(line) + " does not give five numbers (code left right top bottom)");
            continue;
        }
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
    }
    return check;
}

}  // namespace pack
