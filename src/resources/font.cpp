#include "resources/font.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "pc/pc.h"
#include "host/plain_file.h"
#include "resources/internal.h"

namespace resources {

GlyphMetrics FontMetrics[256];
const PcxImage* FontSheet = nullptr;

namespace {

constexpr int kLineBufferBytes = 500;
constexpr int kLineChars = 254;  // fgets with room for 255, the NUL included

// The metrics text as the DOS C library's text stream hands it over: CR LF
// comes out as LF. The file is opened binary here, so the translation is ours.
// It is read a buffer at a time, as the show reads it a line at a time: the
// text costs no memory however long the file is.
class TextStream {
public:
    explicit TextStream(std::span<const uint8_t> text) : data_(text) {}
    explicit TextStream(std::FILE* file) : file_(file) {}
    bool Eof() const { return eof_; }

    // fgets: up to kLineChars characters, the line end included. At the end of
    // the text with nothing read it returns false and leaves `line` as it was,
    // which is why a text ending in a line end has its last line read twice.
    bool GetLine(char* line) {
        int n = 0;
        while (n < kLineChars) {
            const int c = Get();
            if (c < 0) break;
            line[n++] = char(c);
            if (c == '\n') break;
        }
        if (n == 0) return false;
        line[n] = '\0';
        return true;
    }

private:
    bool Fill() {
        if (at_ < data_.size()) return true;
        if (!file_) return false;
        const size_t n = std::fread(buffer_.data(), 1, buffer_.size(), file_);
        if (n == 0) return false;
        data_ = std::span<const uint8_t>(buffer_.data(), n);
        at_ = 0;
        return true;
    }

    int Get() {
        if (!Fill()) {
            eof_ = true;
            return -1;
        }
        const uint8_t c = data_[at_++];
        if (c == '\r' && Fill() && data_[at_] == '\n') {
            ++at_;
            return '\n';
        }
        return c;
    }

    std::span<const uint8_t> data_;
    size_t at_ = 0;
    std::FILE* file_ = nullptr;
    std::array<uint8_t, 4096> buffer_{};
    bool eof_ = false;
};

bool IsBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// sscanf(line, "%hd %hd %hd %hd %hd", ...) as the C library does it: numbers
// are assigned from the left until one fails; each is read as a long (held at
// its limits on overflow) and then cut to 16 bits. Returns how many it gave.
int ScanNumbers(const char* s, int16_t* const values[5]) {
    int given = 0;
    for (; given < 5; ++given) {
        while (IsBlank(*s)) ++s;
        bool negative = false;
        if (*s == '+' || *s == '-') negative = *s++ == '-';
        if (*s < '0' || *s > '9') break;
        constexpr int64_t kLongMax = std::numeric_limits<int64_t>::max();
        uint64_t magnitude = 0;
        bool overflow = false;
        for (; *s >= '0' && *s <= '9'; ++s) {
            const unsigned digit = unsigned(*s - '0');
            if (magnitude > (uint64_t(kLongMax) + 1 - digit) / 10) overflow = true;
            if (!overflow) magnitude = magnitude * 10 + digit;
        }
        int64_t value;
        if (negative)
            value = overflow || magnitude > uint64_t(kLongMax) ? std::numeric_limits<int64_t>::min()
                                                               : -int64_t(magnitude);
        else
            value = overflow || magnitude > uint64_t(kLongMax) ? kLongMax : int64_t(magnitude);
        *values[given] = int16_t(uint16_t(uint64_t(value)));
    }
    return given;
}

void Parse(TextStream& stream, char* line) {
    // These outlive the lines: a line that gives fewer numbers keeps the rest
    // of the previous line's values (a quirk kept on purpose).
    int16_t code = 0, left = 0, right = 0, top = 0, bottom = 0;
    int16_t* const values[5] = {&code, &left, &right, &top, &bottom};
    bool haveCode = false;
    do {
        stream.GetLine(line);
        const int given = ScanNumbers(line, values);
        if (given >= 1) haveCode = true;
        if (given != 5) pc::Print("\nERROR!\n Char: %d\n", int(code));
        // A code that is no character, or none at all yet, has no entry.
        if (!haveCode || code < 0 || code > 255) continue;
        FontMetrics[code] = GlyphMetrics{left, right, top, bottom};
    } while (!stream.Eof());
}

}  // namespace

void ParseFontMetrics(std::span<const uint8_t> text) {
    char line[kLineBufferBytes] = {};
    TextStream stream(text);
    Parse(stream, line);
}

bool ReadFontMetrics() {
    std::unique_ptr<uint8_t[]> line = detail::AllocateBytes(kLineBufferBytes);
    if (!line) {
        pc::Print("\nHmmmm?\n");
        return false;
    }
    // Closed however the reading ends: a closed window ends the program from
    // inside an error message.
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> closer(host::OpenPlainFileStream(kArchiveFile), &std::fclose);
    std::FILE* const file = closer.get();
    if (!file) {
        pc::Print("Cannot open fonttab.asc\n");
        return false;
    }
    // Whatever the read gets is the text: an archive shorter than the metrics
    // offset gives an empty one, and so does a failed seek.
    if (std::fseek(file, kMetricsStart, SEEK_SET) == 0) {
        TextStream stream(file);
        Parse(stream, reinterpret_cast<char*>(line.get()));
    } else {
        TextStream stream(std::span<const uint8_t>{});
        Parse(stream, reinterpret_cast<char*>(line.get()));
    }
    return true;
}

void DrawTextLine(const char* text, int32_t x, int32_t y, uint8_t* canvas) {
    const uint8_t* sheet = FontSheet ? FontSheet->pixels : nullptr;
    const int64_t sheetBytes =
        sheet && FontSheet->width > 0 && FontSheet->height > 0 ? int64_t(FontSheet->width) * FontSheet->height : 0;
    int64_t pen = int64_t(y) * kCanvasWidth + x;
    for (const uint8_t* c = reinterpret_cast<const uint8_t*>(text); *c; ++c) {
        const GlyphMetrics& g = FontMetrics[*c];
        const int64_t width = int64_t(g.right) - g.left;
        const int64_t rows = int64_t(g.bottom) - g.top;
        int64_t src = int64_t(g.top) * kCanvasWidth + g.left;  // just before the glyph's first pixel
        int64_t dst = pen;
        for (int64_t row = 0; row < rows && width > 0; ++row) {
            // The original's limits, kept: a row that starts above them ends the glyph.
            if (dst > 3200000 || src > 307100) break;
            // They alone let a row write past the canvas or read past the
            // sheet, so each row is cut to the pixels k = 1..width whose
            // canvas byte dst + k - 1 and sheet byte src + k both exist.
            const int64_t first = std::max({int64_t(1), 1 - dst, -src});
            const int64_t last = std::min({width, int64_t(kCanvasBytes) - dst, sheetBytes - 1 - src});
            if (first <= last) std::memmove(canvas + dst + first - 1, sheet + src + first, size_t(last - first + 1));
            dst += kCanvasWidth;
            src += kCanvasWidth;
        }
        // A glyph with right < left moves the pen back, as it did, but never
        // before the canvas's first byte.
        pen = width < 0 ? std::max(pen + width, int64_t(0)) : pen + width;
    }
}

void ResetFont() {
    std::memset(FontMetrics, 0, sizeof FontMetrics);
    FontSheet = nullptr;
}

}  // namespace resources
