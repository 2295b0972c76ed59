// Ctrl+F5's file: the picture the virtual PC shows, at its own size, with
// the palette it has at that moment, as an 8-bit palette PNG; numbered, and
// never over a file that is there.
#include <png.h>

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csetjmp>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

#include "effects/effects.h"
#include "host/show_folder.h"
#include "host/window/screenshot.h"
#include "host/virtual/virtual_host.h"
#include "main/program.h"

namespace fs = std::filesystem;

namespace {

struct PalettePng {
    int width = 0, height = 0, colourType = -1, bitDepth = 0;
    std::vector<uint8_t> palette;  // RGB triples
    std::vector<uint8_t> indices;
};

bool ReadPalettePng(const std::string& path, PalettePng& out) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return false;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        std::fclose(file);
        return false;
    }
    png_init_io(png, file);
    png_read_info(png, info);
    out.width = int(png_get_image_width(png, info));
    out.height = int(png_get_image_height(png, info));
    out.colourType = png_get_color_type(png, info);
    out.bitDepth = png_get_bit_depth(png, info);
    png_colorp plte = nullptr;
    int entries = 0;
    if (png_get_PLTE(png, info, &plte, &entries))
        for (int i = 0; i < entries; ++i) out.palette.insert(out.palette.end(), {plte[i].red, plte[i].green, plte[i].blue});
    out.indices.resize(size_t(out.width) * out.height);
    std::vector<png_bytep> rows(size_t(out.height));
    for (int y = 0; y < out.height; ++y) rows[size_t(y)] = out.indices.data() + size_t(y) * out.width;
    png_read_image(png, rows.data());
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    return true;
}

TEST(Screenshot, SavesThePictureAndItsPaletteAtTheirOwnSize) {
    // A scripted run into the invitation; the picture on the screen then.
    host::VirtualHost host;
    host.AddKeyAtSeconds(0.5, 0x3920);
    host.AddKeyAtSeconds(1.0, 0x1C0D);
    host.AddKeyAtSeconds(3.0, 0x1E61);
    host::Picture onScreen;
    bool taken = false;
    host.onPicture = [&](const host::Picture& picture, host::PresentKind kind, uint64_t time) {
        if (effects::CurrentPhase == effects::Phase::Invitation && kind == host::PresentKind::Frame && !taken) {
            onScreen = picture;
            taken = true;
            host.AddKey(time + host::VirtualHost::kUnitsPerSecond / 2, 0x011B);
        }
    };
    const fs::path previous = fs::current_path();
    fs::current_path(fs::path(KESTREL_SOURCE_DIR) / "data");
    kestrel::RunShow(host);
    fs::current_path(previous);
    ASSERT_TRUE(taken);
    ASSERT_EQ(onScreen.width, 640);
    ASSERT_EQ(onScreen.height, 480);

    const fs::path dir = fs::temp_directory_path() / "kestrel-screenshot-test";
    fs::remove_all(dir);
    fs::create_directories(dir);
    { std::ofstream(dir / "kestrel-0001.png") << "the user's own file"; }
    std::string error;
    const auto saved = host::SaveScreenshot(dir.string(), onScreen, nullptr, error);
    ASSERT_EQ(saved.size(), 1u) << error;
    EXPECT_EQ(fs::path(saved[0]).filename(), "kestrel-0002.png");
    std::ifstream untouched(dir / "kestrel-0001.png");
    std::string content;
    std::getline(untouched, content);
    EXPECT_EQ(content, "the user's own file");

    PalettePng png;
    ASSERT_TRUE(ReadPalettePng(saved[0], png));
    EXPECT_EQ(png.colourType, PNG_COLOR_TYPE_PALETTE);
    EXPECT_EQ(png.bitDepth, 8);
    EXPECT_EQ(png.width, 640);
    EXPECT_EQ(png.height, 480);
    ASSERT_EQ(png.palette.size(), 768u);
    for (int i = 0; i < 768; ++i) ASSERT_EQ(png.palette[size_t(i)], host::Picture::To8Bit(onScreen.dac[size_t(i)])) << i;
    EXPECT_TRUE(png.indices == std::vector<uint8_t>(onScreen.pixels.begin(), onScreen.pixels.begin() + 640 * 480));

    // With the window as well: the pair shares its number, the first whose
    // two names are both free.
    { std::ofstream(dir / "kestrel-0003-window.png") << "the user's own file"; }
    host::WindowImage window{2, 1, {255, 0, 0, 0, 0, 255}};
    const auto pair = host::SaveScreenshot(dir.string(), onScreen, &window, error);
    ASSERT_EQ(pair.size(), 2u) << error;
    EXPECT_EQ(fs::path(pair[0]).filename(), "kestrel-0004.png");
    EXPECT_EQ(fs::path(pair[1]).filename(), "kestrel-0004-window.png");
    EXPECT_FALSE(fs::exists(dir / "kestrel-0003.png")) << "half a pair left behind";

    // A folder that cannot be written: a message, and nothing left behind.
    const auto none = host::SaveScreenshot((dir / "missing").string(), onScreen, nullptr, error);
    EXPECT_TRUE(none.empty());
    EXPECT_NE(error.find("missing/kestrel-"), std::string::npos) << error;
    fs::remove_all(dir);
}

// Started where nothing can be written (here a folder gone since) and with
// no home folder, the picture goes where the program is now, and the folder
// is named in full, not as ".".
TEST(Screenshot, TheFallbackFolderIsNamedInFull) {
    const fs::path here = fs::temp_directory_path() / "kestrel-screenshot-fallback";
    fs::create_directories(here);
    const fs::path before = fs::current_path();
    fs::current_path(here);
    const std::string start = host::StartFolder();
    host::SetStartFolder((here / "gone").string());
    const char* home = std::getenv("HOME");
    const std::string savedHome = home ? home : "";
    unsetenv("HOME");
    const std::string folder = host::ScreenshotFolder();
    if (home) setenv("HOME", savedHome.c_str(), 1);
    host::SetStartFolder(start);
    fs::current_path(before);
    fs::remove_all(here);
    EXPECT_EQ(folder, here.string());
}

// Past the file size limit (ulimit -f) the write fails, the half-written
// file goes and the program carries on: kestrel ignores SIGXFSZ as this child
// does, so the limit gives an error instead of the end of the show.
TEST(Screenshot, PastTheFileSizeLimitFailsWithAMessageAndLeavesNothing) {
    const fs::path dir = fs::temp_directory_path() / "kestrel-screenshot-limit-test";
    fs::remove_all(dir);
    fs::create_directories(dir);
    host::Picture noise;
    noise.width = 640;
    noise.height = 480;
    noise.pixels.resize(640 * 480);
    uint32_t x = 1998;
    for (uint8_t& p : noise.pixels) p = uint8_t((x = x * 1664525u + 1013904223u) >> 24);  // no PNG packs this
    const auto saveUnderTheLimit = [&] {
        rlimit limit{};
        limit.rlim_cur = limit.rlim_max = 64 * 1024;
        setrlimit(RLIMIT_FSIZE, &limit);
        std::signal(SIGXFSZ, SIG_IGN);
        std::string error;
        const auto saved = host::SaveScreenshot(dir.string(), noise, nullptr, error);
        std::fprintf(stderr, "%s\n", error.c_str());
        std::_Exit(saved.empty() && fs::is_empty(dir) ? 0 : 3);
    };
    EXPECT_EXIT(saveUnderTheLimit(),
        ::testing::ExitedWithCode(0), "kestrel-[0-9]+\\.png: File too large");
    EXPECT_TRUE(fs::is_empty(dir));
    fs::remove_all(dir);
}

}  // namespace
