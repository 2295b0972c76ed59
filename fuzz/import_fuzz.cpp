// A picture as `kestrel-pack build` takes it in: the first byte picks the
// archive entry it stands for (low four bits) and whether it is a PNG or a
// PCX file (high bit); the rest is the file. Read with the entry's size rule,
// then fitted with the shipped pictures in the other nine entries. Every
// picture that comes out must keep the size it came in and have all its pixels.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "pack/commands.h"
#include "pack/fit.h"

namespace fs = std::filesystem;

namespace {

struct Shipped {
    fs::path dir = fs::temp_directory_path() / ("kestrel-import-fuzz-" + std::to_string(getpid()));
    std::array<pack::Source, 10> sources;
    Shipped() {
        fs::remove_all(dir);
        std::ostringstream out, err;
        if (pack::Extract(KESTREL_SOURCE_DIR "/data/kestrel.dat", (dir / "shipped").string(), false, out, err) != 0)
            abort();
        for (int i = 0; i < 10; ++i) {
            std::string error;
            const std::string png = (dir / "shipped" / (pack::EntryFileStem(i) + ".png")).string();
            if (!host::ReadPng(png, sources[size_t(i)], error)) abort();
        }
    }
    ~Shipped() { fs::remove_all(dir); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Shipped* shipped = new Shipped;
    if (size < 1) return 0;
    const int entry = (data[0] & 15) % 10;
    const bool pcx = data[0] & 0x80;
    const std::span<const uint8_t> file(data + 1, size - 1);
    auto sizeProblem = [entry](int32_t w, int32_t h) { return pack::SizeProblem(entry, w, h); };

    std::array<pack::Source, 10> sources = shipped->sources;
    std::string error, note;
    if (pcx) {
        pack::Picture picture;
        if (!pack::DecodePcxFile(file, picture, error, note)) return 0;
        if (picture.pixels.size() != size_t(picture.width) * size_t(picture.height)) abort();
        if (!sizeProblem(picture.width, picture.height).empty()) return 0;
        sources[size_t(entry)] = pack::FromPicture(picture);
    } else {
        const std::string path = (shipped->dir / "input.png").string();
        std::ofstream(path, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
        pack::Source& source = sources[size_t(entry)];
        if (!host::ReadPng(path, source, error, sizeProblem)) return 0;
        const size_t pixels = size_t(source.width) * size_t(source.height);
        if (source.indexed ? source.indices.size() != pixels || source.paletteSize > 256 : source.rgba.size() != pixels * 4)
            abort();
    }
    std::vector<std::string> problems;
    const std::array<pack::Fitted, 10> fitted = pack::FitAll(sources, data[0] & 0x40, problems);
    for (int i = 0; i < 10; ++i) {
        const pack::Picture& p = fitted[size_t(i)].picture;
        if (p.pixels.empty()) continue;  // refused under the strict rule
        if (p.width != sources[size_t(i)].width || p.height != sources[size_t(i)].height ||
            p.pixels.size() != size_t(p.width) * size_t(p.height))
            abort();
    }
    return 0;
}
