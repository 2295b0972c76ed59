// The invitation text as the show reads it, every line drawn with the
// shipped font metrics: at most 500 lines, each a NUL-ended string of at most
// 79 characters, drawn into a canvas and from a font sheet that are
// allocated to the byte, so the sanitizer sees any access outside them.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "effects/invitation.h"
#include "resources/font.h"

using namespace resources;

namespace {

struct Font {
    std::vector<uint8_t> sheetPixels = std::vector<uint8_t>(640 * 480, 9);
    PcxImage sheet{5, 640, 480, nullptr, sheetPixels.data()};
    Font() {
        std::ifstream in(KESTREL_SOURCE_DIR "/data/kestrel.dat", std::ios::binary);
        const std::vector<uint8_t> archive((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (archive.size() <= size_t(kMetricsStart)) abort();  // the shipped file is the fixture
        ParseFontMetrics(std::span(archive).subspan(size_t(kMetricsStart)));
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Font* font = new Font;
    static std::vector<uint8_t>* canvas = new std::vector<uint8_t>(size_t(kCanvasBytes));
    // fmemopen wants a buffer it may look at, even for an empty file.
    std::vector<uint8_t> bytes(data, data + size);
    bytes.push_back(0);
    std::FILE* file = fmemopen(bytes.data(), size, "rb");
    if (!file) return 0;
    const effects::InvitationLines lines = effects::ReadInvitationLines(file);
    std::fclose(file);
    if (lines.empty() || lines.size() > size_t(effects::kMaxLines)) abort();
    FontSheet = &font->sheet;
    for (size_t j = 0; j < lines.size(); ++j) {
        if (!std::memchr(lines[j].data(), 0, lines[j].size())) abort();
        if (j < size_t(effects::kDrawnLines)) DrawTextLine(lines[j].data(), 1, int32_t(20 * j + 20), canvas->data());
    }
    return 0;
}
