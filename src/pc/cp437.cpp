#include "pc/bios_font.h"

namespace pc {

namespace {

// All 256 strings in one block, made from kCp437ToUnicode on first use so the
// two tables cannot disagree.
struct Utf8Table {
    char text[256][4] = {};

    Utf8Table() {
        for (int byte = 0; byte < 256; ++byte) {
            char32_t cp = kCp437ToUnicode[byte];
            if (cp == 0) cp = U' ';
            char* out = text[byte];
            if (cp < 0x80) {
                out[0] = char(cp);
            } else if (cp < 0x800) {
                out[0] = char(0xC0 | (cp >> 6));
                out[1] = char(0x80 | (cp & 0x3F));
            } else {  // code page 437 lies wholly in the Basic Multilingual Plane
                out[0] = char(0xE0 | (cp >> 12));
                out[1] = char(0x80 | ((cp >> 6) & 0x3F));
                out[2] = char(0x80 | (cp & 0x3F));
            }
        }
    }
};

}  // namespace

const char* Cp437ToUtf8(uint8_t byte) {
    static const Utf8Table table;
    return table.text[byte];
}

}  // namespace pc
