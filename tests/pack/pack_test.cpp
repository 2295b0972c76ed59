/*
 * Tests the kestrel-pack tool: the RLE and entry encoders against the show's own PCX decoder, the
 * build, list, extract and check commands run in-process through pack::Run, the PCX and metrics
 * readers, and command-line errors. Helpers make a picture for each archive entry that build takes
 * unchanged, and write it as a palette PNG, a plain PNG or a PCX file. The PackTest fixture gives
 * each test a fresh temporary folder, so a test must call WriteArt before it builds. Many checks
 * look for pieces of stdout or stderr text, so the tool's wording is part of what is tested.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <png.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "host/picture.h"
#include "pack/commands.h"
#include "pack/files.h"
#include "pack/metrics.h"
#include "pack/pcx_codec.h"
#include "host/image/png_writer.h"
#include "pack/rules.h"
#include "resources/pcx.h"

namespace {

namespace fs = std::filesystem;
using pack::Picture;
using resources::kArchive;

// Index of the warp texture entry: the "short warp" case names its file 07-WarpTexture.png.
// ForEntry gives this entry 240 rows instead of the archive height, and non-logo entries from this
// index on take the shared palette.
constexpr int kWarp = 6;

// A file that cannot be opened gives an empty vector, because the stream iterators are at their
// end from the start.
std::vector<uint8_t> ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Creates the file or replaces what it held. The size is cast because ostream::write takes a
// std::streamsize.
void WriteBytes(const fs::path& path, std::span<const uint8_t> bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Writes the string's bytes as they are, with no newline translation, so kMetrics' mixed line
// endings reach the file unchanged.
void WriteText(const fs::path& path, const std::string& text) {
    WriteBytes(path, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

// Colours as extract gives them back: 6-bit values widened the way the show's
// screen does, so that a round trip can compare them byte for byte.
std::array<uint8_t, 768> ShowPalette(int seed) {
    std::array<uint8_t, 768> p{};
    // Each of the 256 × RGB bytes gets the 6-bit value (i*7 + seed*13) & 63 before widening. For
    // example, seed 0 and i = 10 give 70 & 63 = 6.
    for (int i = 0; i < 768; ++i) p[i] = host::Picture::To8Bit(uint8_t((i * 7 + seed * 13) & 63));
    return p;
}

// Flat bands with a step in each row: cheap to encode, and every value
// (192 and up included) turns up somewhere.
Picture Banded(int32_t width, int32_t height, int seed) {
    Picture p;
    p.width = width;
    p.height = height;
    p.pixels.resize(size_t(width) * size_t(height));
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            // The left third of each row holds y/4 + seed*29 and the rest holds y + seed, both cut
            // to 8 bits. For example, at 640 x 480 with seed 3, row 300 gives 303, which is 47, so
            // values wrap past 255 and the high bytes that must be sent as runs also turn up.
            p.pixels[size_t(y) * width + x] = uint8_t(x < width / 3 ? y / 4 + seed * 29 : y + seed);
        }
    }
    p.palette = ShowPalette(seed);
    return p;
}

Picture Noise(int32_t width, int32_t height, uint32_t seed) {
    Picture p;
    p.width = width;
    p.height = height;
    std::mt19937 rng(seed);
    // Low bytes of a seeded Mersenne Twister make the same pixels on every run. Runs are rare, and
    // about a quarter of the values are 192 or above, so the data barely compresses.
    for (int32_t i = 0; i < width * height; ++i) p.pixels.push_back(uint8_t(rng()));
    p.palette = ShowPalette(1);
    return p;
}

// The invitation screen's palette: a rising warp ramp at 0..198, anything above.
std::array<uint8_t, 768> SharedPalette() {
    std::array<uint8_t, 768> p = ShowPalette(7);
    // Integer division keeps each channel from falling as i rises. For example, i = 99 gives 10,
    // 20 and 31, and i = 198 gives 20, 40 and 63, all within 6 bits before widening.
    for (int i = 0; i < pack::kWarpColours; ++i) {
        p[i * 3] = host::Picture::To8Bit(uint8_t(i * 20 / 198));
        p[i * 3 + 1] = host::Picture::To8Bit(uint8_t(i * 40 / 198));
        p[i * 3 + 2] = host::Picture::To8Bit(uint8_t(i * 63 / 198));
    }
    return p;
}

// A picture of each entry that keeps to its role, so that build takes it
// as it is: logos through a rising ramp, the font at 199..215 and the band
// at 216..255 of the screen's palette.
Picture ForEntry(int index) {
    // The warp entry gets 240 rows, more than the 205 the help text asks for. The seed is the
    // index, so no two entries share their pixels.
    Picture p = Banded(kArchive[index].width, index == kWarp ? 240 : kArchive[index].height, index);
    if (pack::IsLogo(index)) {
        // The red, green and blue channels never fall as i rises, so the logo palette is a
        // dark-to-bright ramp and build takes it without renumbering. For index 0 the green
        // channel stays 0.
        for (int i = 0; i < 256; ++i) {
            p.palette[i * 3] = host::Picture::To8Bit(uint8_t(i >> 2));
            p.palette[i * 3 + 1] = host::Picture::To8Bit(uint8_t((i >> 2) * index / 5));
            p.palette[i * 3 + 2] = host::Picture::To8Bit(uint8_t((i >> 3)));
        }
    } else if (index >= kWarp) {
        p.palette = SharedPalette();
        // Zero pixels stay zero. In the font sheet, other values are folded into
        // kFontFirst..kFontFirst+16, and in the bottom logo into kBandFirst..kBandFirst+39, so
        // each keeps to its colour range.
        for (uint8_t& v : p.pixels) {
            if (index == pack::kFontSheetEntry && v) v = uint8_t(pack::kFontFirst + v % 17);
            if (index == pack::kBottomLogoEntry && v) v = uint8_t(pack::kBandFirst + v % 40);
        }
    }
    return p;
}

void WritePng(const fs::path& path, const Picture& picture) {
    std::vector<uint8_t> png;
    std::string error;
    // A failed ASSERT here only returns from this helper. The test goes on and the failure is
    // still recorded.
    ASSERT_TRUE(host::EncodePalettePng(picture.width, picture.height, picture.pixels.data(), picture.palette.data(),
                                       png, error))
        << error;
    WriteBytes(path, png);
}

// A true-colour or grey PNG, as paint programs save them.
void WritePlainPng(const fs::path& path, int width, int height, uint32_t format, const std::vector<uint8_t>& data) {
    // The simplified libpng API needs a zeroed image with its version set. A row stride of 0 means
    // rows are packed tightly: 1 byte per pixel for PNG_FORMAT_GRAY and 3 for PNG_FORMAT_RGB.
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = png_uint_32(width);
    image.height = png_uint_32(height);
    image.format = format;
    ASSERT_TRUE(png_image_write_to_file(&image, path.c_str(), 0, data.data(), 0, nullptr)) << image.message;
}

Picture ReadExtracted(const fs::path& path) {
    host::PngPicture png;
    std::string error;
    // EXPECT, not ASSERT, so an unreadable or non-indexed file is reported and whatever was read
    // is still returned for the comparisons that follow.
    EXPECT_TRUE(host::ReadPng(path.string(), png, error)) << error;
    EXPECT_TRUE(png.indexed) << path;
    Picture p;
    p.width = png.width;
    p.height = png.height;
    p.pixels = png.indices;
    p.palette = png.palette;
    return p;
}

// Three glyph lines, one ending in CR LF and the last with no newline. Build must copy these bytes
// as they are: the archive ends kMetrics.size() bytes after kMetricsStart, and extract must give
// the same bytes back.
const std::string kMetrics = "65 10 20 0 16\n32 0 8 0 16\r\n66 20 31 0 16";

// Exit code and captured output of one pack::Run call.
struct Result {
    int code;
    std::string out;
    std::string err;
};

class PackTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The folder name joins the process id and the test name, so tests running at the same
        // time do not share a folder. Removing it first clears anything a crashed earlier run
        // left.
        root = fs::temp_directory_path() /
               ("kestrel-pack-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
        fs::create_directories(root / "art");
    }
    void TearDown() override { fs::remove_all(root); }

    Result Run(std::vector<std::string> args) {
        std::ostringstream out, err;
        // Runs the command in this process, with string streams standing in for stdout and stderr.
        const int code = pack::Run(args, out, err);
        return {code, out.str(), err.str()};
    }

    // All ten pictures as palette PNGs, and the metrics.
    void WriteArt() {
        // Rewrites every entry's PNG and the metrics. It does not delete .pcx files that a test
        // added.
        for (int i = 0; i < resources::kArchiveEntries; ++i) WritePng(Art(i, ".png"), ForEntry(i));
        WriteText(root / "art" / "metrics.txt", kMetrics);
    }
    fs::path Art(int index, const char* extension) {
        // For example, index 0 gives "01-LogoPicture1" and index 9 gives "10-BottomLogo", as the
        // expected messages show.
        return root / "art" / (pack::EntryFileStem(index) + extension);
    }
    // The archive sits directly in root, next to art. One refusal test relies on root holding only
    // these two.
    std::string Archive() { return (root / "kestrel.dat").string(); }

    fs::path root;
};

// ---- Encoding ----------------------------------------------------------------------

TEST(EncodeRle, RunsStayInsideRowsAndHighBytesAlwaysGoAsRuns) {
    struct Case {
        int32_t width;
        std::vector<uint8_t> pixels;
        std::vector<uint8_t> data;
    };
    // A byte below 192 goes as itself. Any byte of 192 or more, and any run, goes as a count byte
    // 0xC0|n followed by the value. Runs stop at the end of a row, so 7,7,7,7 in two rows of 2
    // gives two runs of 2. A count holds at most 63, so 64 nines give 0xFF 9 and then a lone
    // literal 9. 64 × 200 needs 0xC1 200 at the end, because 200 cannot go as itself.
    const std::vector<Case> cases = {
        {2, {5, 6}, {5, 6}},
        {2, {191, 192}, {191, 0xC1, 192}},
        {2, {7, 7}, {0xC2, 7}},
        {2, {7, 7, 7, 7}, {0xC2, 7, 0xC2, 7}},  // two rows: no run of 4 across their end
        {64, std::vector<uint8_t>(64, 9), {0xFF, 9, 9}},
        {64, std::vector<uint8_t>(64, 200), {0xFF, 200, 0xC1, 200}},
    };
    for (const Case& c : cases) {
        Picture p;
        p.width = c.width;
        // The height comes from the pixel count over the width. For example, four pixels at width
        // 2 give 2 rows.
        p.height = int32_t(c.pixels.size()) / c.width;
        p.pixels = c.pixels;
        EXPECT_EQ(pack::EncodeRle(p), c.data) << "first pixel " << int(c.pixels[0]);
    }
}

TEST(EncodeRle, TheShowsDecoderGivesThePixelsBack) {
    // A full-screen noise picture, a large banded one and a tiny 6 x 3 one, whose rows hold only a
    // few runs.
    for (const Picture& p : {Noise(320, 200, 1), Banded(640, 480, 3), Noise(6, 3, 2)}) {
        const std::vector<uint8_t> data = pack::EncodeRle(p);
        // The decoder reads the data in blocks of this many bytes. With 7, some count bytes fall
        // last in a block, apart from the value they repeat.
        for (int32_t block : {resources::kPcxBlockBytes, 7}) {  // 7: count bytes land at block ends
            // Filled with 0xEE so that any pixel the decoder misses shows as a mismatch. The
            // decoder must also report exactly the pixel count.
            std::vector<uint8_t> pixels(p.pixels.size(), 0xEE);
            EXPECT_EQ(resources::DecodePcxRle(data, block, pixels.data(), int64_t(pixels.size())),
                      int64_t(pixels.size()));
            EXPECT_EQ(pixels, p.pixels) << p.width << "x" << p.height << " in blocks of " << block;
        }
    }
}

TEST(EncodeEntry, PutsTheMarkerOnlyWhereThereIsRoomAndRefusesByTheBytesMissing) {
    const Picture p = Noise(8, 4, 5);
    // Header, data and palette with no byte to spare, so at this size no marker fits.
    const int32_t needed = 128 + int32_t(pack::EncodeRle(p).size()) + 768;
    std::vector<uint8_t> entry;
    int64_t over = -1;

    // With 10 spare bytes, nine zero bytes of padding follow the data, then marker byte 12 right
    // before the 768-byte palette.
    ASSERT_TRUE(pack::EncodeEntry(p, needed + 10, entry, over));
    ASSERT_EQ(entry.size(), size_t(needed + 10));
    // Byte 0 is 10, byte 1 is version 5, and byte 3 is 8 bits per pixel. xmax and ymax are width-1
    // and height-1. Byte 65 is one plane and bytes 66..67 hold the bytes per line, which equals
    // the width here.
    EXPECT_EQ(entry[0], 10);
    EXPECT_EQ(entry[1], 5);
    EXPECT_EQ(entry[3], 8);
    EXPECT_EQ(entry[8] | entry[9] << 8, 7);    // xmax
    EXPECT_EQ(entry[10] | entry[11] << 8, 3);  // ymax
    EXPECT_EQ(entry[65], 1);
    EXPECT_EQ(entry[66] | entry[67] << 8, 8);
    EXPECT_EQ(std::vector<uint8_t>(entry.end() - 778, entry.end() - 769), std::vector<uint8_t>(9, 0));
    EXPECT_EQ(entry[needed + 10 - 769], 12);
    EXPECT_TRUE(std::equal(p.palette.begin(), p.palette.end(), entry.end() - 768));

    // At the exact size, the last data byte sits where the marker would go, so the reader must not
    // expect a marker.
    ASSERT_TRUE(pack::EncodeEntry(p, needed, entry, over));  // data right up to the palette
    EXPECT_NE(entry[needed - 769], 12);
    EXPECT_EQ(entry[needed - 769], pack::EncodeRle(p).back());

    // Three bytes short: EncodeEntry fails and sets over to the number of bytes missing.
    EXPECT_FALSE(pack::EncodeEntry(p, needed - 3, entry, over));
    EXPECT_EQ(over, 3);
}

// ---- Build, list, extract ---------------------------------------------------------------

TEST_F(PackTest, BuildThenExtractGivesBackPixelsPalettesAndMetrics) {
    WriteArt();
    // One entry as a PCX file, as some paint programs save them.
    const Picture heightMap = ForEntry(8);
    std::vector<uint8_t> pcx;
    int64_t over = 0;
    ASSERT_TRUE(pack::EncodeEntry(heightMap, 40000, pcx, over));
    fs::remove(Art(8, ".png"));
    WriteBytes(Art(8, ".pcx"), pcx);

    const Result built = Run({"build", (root / "art").string(), Archive()});
    ASSERT_EQ(built.code, 0) << built.err;
    const std::vector<uint8_t> archive = ReadBytes(Archive());
    // Nothing follows the metrics text: the archive ends where the metrics end.
    ASSERT_EQ(archive.size(), size_t(resources::kMetricsStart) + kMetrics.size());

    const Result listed = Run({"list", Archive()});
    EXPECT_EQ(listed.code, 0) << listed.out;
    // kMetrics gives three glyph lines.
    EXPECT_NE(listed.out.find("3 glyphs"), std::string::npos) << listed.out;
    for (int i = 0; i < resources::kArchiveEntries; ++i) {
        const pack::EntryReport r = pack::ExamineEntry(archive, i);
        const Picture p = ForEntry(i);
        const int64_t data = int64_t(pack::EncodeRle(p).size());
        EXPECT_EQ(r.state, pack::EntryReport::State::Ok) << i << r.problem;
        EXPECT_EQ(r.version, 5);
        EXPECT_EQ(r.width, p.width);
        EXPECT_EQ(r.height, p.height);
        EXPECT_EQ(r.dataBytes, data);
        // Free bytes are what the slot holds beyond the header, data and palette. The marker byte
        // counts as free.
        EXPECT_EQ(r.freeBytes, kArchive[i].end - kArchive[i].start - 128 - data - 768);
        EXPECT_TRUE(r.marker);
        std::ostringstream row;  // the line list prints for it
        row << p.width << " x " << p.height;
        // The list row for an entry runs from its name to the next newline.
        const size_t line = listed.out.find(kArchive[i].name);
        ASSERT_NE(line, std::string::npos);
        const std::string text = listed.out.substr(line, listed.out.find('\n', line) - line);
        EXPECT_NE(text.find(row.str()), std::string::npos) << text;
        for (int64_t number : {data, r.freeBytes}) {
            std::ostringstream word;
            // Spaces on both sides, so that a number such as 12 cannot be matched inside 123.
            word << ' ' << number << ' ';
            EXPECT_NE(text.find(word.str()), std::string::npos) << text;
        }
    }

    const Result extracted = Run({"extract", Archive(), (root / "out").string()});
    ASSERT_EQ(extracted.code, 0) << extracted.err;
    for (int i = 0; i < resources::kArchiveEntries; ++i) {
        const Picture expected = ForEntry(i);
        const Picture got = ReadExtracted(root / "out" / (pack::EntryFileStem(i) + ".png"));
        EXPECT_EQ(got.width, expected.width) << i;
        EXPECT_EQ(got.height, expected.height) << i;
        EXPECT_EQ(got.pixels, expected.pixels) << i;
        EXPECT_EQ(got.palette, expected.palette) << i;
    }
    // Byte for byte, CR LF and the missing final newline included.
    EXPECT_EQ(ReadBytes(root / "out" / "metrics.txt"), ReadBytes(root / "art" / "metrics.txt"));

    // What was extracted builds the same archive again.
    const Result rebuilt = Run({"build", (root / "out").string(), (root / "again.dat").string()});
    ASSERT_EQ(rebuilt.code, 0) << rebuilt.err;
    EXPECT_EQ(ReadBytes(root / "again.dat"), archive);
}

TEST_F(PackTest, PicturesWithoutAPaletteAreNumberedByGreyLevelOrColour) {
    WriteArt();
    // HeightMap as a grey PNG: the grey level is the height.
    std::vector<uint8_t> grey(320 * 200);
    // Row y holds grey level y + 40, so heights run from 40 to 239.
    for (size_t i = 0; i < grey.size(); ++i) grey[i] = uint8_t(i / 320 + 40);
    WritePlainPng(Art(8, ".png"), 320, 200, PNG_FORMAT_GRAY, grey);
    // LogoPicture1 as true colour with three colours, black among them.
    std::vector<uint8_t> rgb(320 * 200 * 3, 0);
    // Columns 0..99 stay black, 100..199 are (250, 0, 0) and 200..319 are (250, 20, 20): three
    // colours, ordered dark to bright.
    for (size_t i = 0; i < 320 * 200; ++i) {
        if (i % 320 >= 100) rgb[i * 3] = 250;                      // red
        if (i % 320 >= 200) rgb[i * 3 + 1] = rgb[i * 3 + 2] = 20;  // red with a little green and blue
    }
    WritePlainPng(Art(0, ".png"), 320, 200, PNG_FORMAT_RGB, rgb);

    const Result built = Run({"build", (root / "art").string(), Archive()});
    ASSERT_EQ(built.code, 0) << built.err;
    ASSERT_EQ(Run({"extract", Archive(), (root / "out").string()}).code, 0);

    const Picture height = ReadExtracted(root / "out" / "09-HeightMap.png");
    EXPECT_EQ(height.pixels, grey);
    // The logo's three colours become a dark-to-bright ramp over 0..255.
    const Picture logo = ReadExtracted(root / "out" / "01-LogoPicture1.png");
    // The three colours are spread over 0, 128 and 255 in order of brightness: pixel 0 is black,
    // pixel 150 is the red and pixel 250 is the red with a little green and blue.
    EXPECT_EQ(logo.pixels[0], 0);
    EXPECT_EQ(logo.pixels[150], 128);
    EXPECT_EQ(logo.pixels[250], 255);
    // -1: no colour in the new palette is darker than the one before it.
    EXPECT_EQ(pack::FirstFall(logo.palette), -1);
    for (int c : {0, 1, 2}) {
        const uint8_t* colour = logo.palette.data() + std::vector<size_t>{0, 128, 255}[c] * 3;
        const uint8_t* source = rgb.data() + std::vector<size_t>{0, 150, 250}[c] * 3;
        // Only the top 6 bits are compared, since the archive keeps 6-bit colour values.
        for (int k = 0; k < 3; ++k) EXPECT_EQ(colour[k] >> 2, source[k] >> 2) << "colour " << c;
    }
    EXPECT_NE(built.out.find("01-LogoPicture1.png"), std::string::npos);
    // Build's output names the file and says how its pixels were numbered.
    EXPECT_NE(built.out.find("dark-to-bright ramp of its 3 colours"), std::string::npos) << built.out;
}

TEST_F(PackTest, APictureThatDoesNotFitIsRefusedByNameAndBytesAndTheOldArchiveStays) {
    WriteArt();
    ASSERT_EQ(Run({"build", (root / "art").string(), Archive()}).code, 0);
    const std::vector<uint8_t> before = ReadBytes(Archive());

    Picture noisy = Noise(320, 200, 9);
    noisy.palette = ForEntry(1).palette;  // a ramp: taken as it is
    WritePng(Art(1, ".png"), noisy);
    // Noise hardly compresses, so header, data and palette exceed entry 1's slot. over is the
    // amount by which they do.
    const int64_t over = 128 + int64_t(pack::EncodeRle(noisy).size()) + 768 - (kArchive[1].end - kArchive[1].start);
    ASSERT_GT(over, 0);

    // --force only allows replacing the existing archive. A picture that does not fit still stops
    // the build with exit code 1.
    const Result r = Run({"build", "--force", (root / "art").string(), Archive()});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("02-LogoPicture2.png: does not fit entry 2 (LogoPicture2): " + std::to_string(over) +
                         " bytes over"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("nothing written: " + Archive() + " is the old archive, left as it was"), std::string::npos)
        << r.err;
    EXPECT_EQ(ReadBytes(Archive()), before);
    // root must hold only art and kestrel.dat. A third entry would be a temporary file that build
    // left behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(root), fs::directory_iterator()), 2) << "a temporary file stayed";
}

TEST_F(PackTest, BuildRefusesPicturesTheShowCannotUse) {
    WriteArt();
    struct Case {
        const char* what;
        std::function<void()> spoil;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"short logo", [&] { WritePng(Art(0, ".png"), Banded(320, 199, 0)); },
         "01-LogoPicture1.png: is 320 x 199, the show needs 320 x 200"},
        {"short warp", [&] { WritePng(Art(kWarp, ".png"), Banded(320, 204, 0)); },
         "07-WarpTexture.png: is 320 x 204, the show needs 320 wide and at least 205 rows"},
        {"wide pcx", [&] {
             std::vector<uint8_t> pcx;
             int64_t over;
             // Room for a picture twice the logo's width, so the refusal comes from the size check
             // rather than from encoding.
             pack::EncodeEntry(Banded(640, 200, 0), 60000, pcx, over);
             WriteBytes(Art(4, ".pcx"), pcx);
             fs::remove(Art(4, ".png"));
         },
         "05-LogoPicture5.pcx: is 640 x 200, the show needs 320 x 200"},
        {"not a png", [&] { WriteText(Art(2, ".png"), "GIF89a"); }, "03-LogoPicture3.png: not a PNG file"},
        {"cut png", [&] {
             std::vector<uint8_t> png = ReadBytes(Art(2, ".png"));
             png.resize(png.size() / 2);
             WriteBytes(Art(2, ".png"), png);
         },
         "03-LogoPicture3.png: damaged PNG"},
        {"missing", [&] { fs::remove(Art(9, ".png")); }, "10-BottomLogo.png (or .pcx) is missing"},
        {"two of one", [&] { WriteText(Art(9, ".pcx"), "x"); }, "both 10-BottomLogo.png and 10-BottomLogo.pcx"},
        {"bad metrics", [&] { WriteText(root / "art" / "metrics.txt", "65 10 20 0 16\n\n66 1 2\n"); },
         "metrics.txt line 2: \"\" does not give five numbers"},
        {"no metrics", [&] { fs::remove(root / "art" / "metrics.txt"); }, "metrics.txt"},
        {"a code twice", [&] { WriteText(root / "art" / "metrics.txt", "65 10 20 0 16\n66 20 31 0 16\n65 30 40 0 16\n"); },
         "metrics.txt line 3: code 65 ('A') is given again (line 1 gave it first)"},
        {"left past right", [&] { WriteText(root / "art" / "metrics.txt", "65 20 10 0 16\n"); },
         "metrics.txt line 1: code 65 ('A'): LEFT 20 is greater than RIGHT 10"},
    };
    for (const Case& c : cases) {
        // WriteArt restores removed PNGs and the metrics but leaves the .pcx files earlier cases
        // added. Those are removed here, or the next case would also hit the "two of one" refusal.
        WriteArt();
        fs::remove(Art(4, ".pcx"));
        fs::remove(Art(9, ".pcx"));
        c.spoil();
        const Result r = Run({"build", (root / "art").string(), Archive()});
        EXPECT_EQ(r.code, 1) << c.what;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.what << ":\n" << r.err;
        // No archive existed before the build, so a refused build must not create one.
        EXPECT_FALSE(fs::exists(Archive())) << c.what;
    }
}

TEST_F(PackTest, NeitherBuildNorExtractOverwritesWithoutForce) {
    WriteArt();
    // An existing file that is not an archive: without --force, build must leave its four bytes as
    // they are.
    WriteText(Archive(), "mine");
    Result r = Run({"build", (root / "art").string(), Archive()});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("--force"), std::string::npos);
    EXPECT_EQ(ReadBytes(Archive()), (std::vector<uint8_t>{'m', 'i', 'n', 'e'}));
    // -f is the short form of --force.
    ASSERT_EQ(Run({"build", "-f", (root / "art").string(), Archive()}).code, 0);

    fs::create_directories(root / "out");
    WriteText(root / "out" / "metrics.txt", "my own notes");
    r = Run({"extract", Archive(), (root / "out").string()});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("metrics.txt"), std::string::npos) << r.err;
    // Extract checks all its target files before writing any, so a refusal leaves the folder as it
    // was.
    EXPECT_FALSE(fs::exists(root / "out" / "01-LogoPicture1.png")) << "wrote some files before refusing";
    EXPECT_EQ(ReadBytes(root / "out" / "metrics.txt"), (std::vector<uint8_t>{'m', 'y', ' ', 'o', 'w', 'n', ' ', 'n',
                                                                             'o', 't', 'e', 's'}));

    r = Run({"extract", "--force", Archive(), (root / "out").string()});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(ReadBytes(root / "out" / "metrics.txt"), ReadBytes(root / "art" / "metrics.txt"));
}

TEST_F(PackTest, DamagedArchivesAreReportedNotFatal) {
    WriteArt();
    ASSERT_EQ(Run({"build", (root / "art").string(), Archive()}).code, 0);
    const std::vector<uint8_t> good = ReadBytes(Archive());
    // Offset of an entry's first byte in the archive.
    auto at = [](int entry) { return size_t(kArchive[entry].start); };
    struct Case {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> spoil;
        std::string report;
    };
    const std::vector<Case> cases = {
        {"empty file", [](auto& a) { a.clear(); }, "missing: the file ends at byte 0"},
        {"garbage", [](auto& a) { a.assign(3000, 0x5A); }, "not a PCX picture (first byte 90, not 10)"},
        {"cut in the title", [&](auto& a) { a.resize(at(5) + 2000); }, "the image data ends with the file"},
        {"cut before the metrics", [&](auto& a) { a.resize(a.size() - kMetrics.size() - 1); },
         "the file ends 1 byte before the palette's end"},
        {"no metrics", [](auto& a) { a.resize(size_t(resources::kMetricsStart)); }, "the metrics text is empty"},
        {"zeroed header", [&](auto& a) { a[at(2)] = 0; }, "not a PCX picture (first byte 0, not 10)"},
        {"huge window", [&](auto& a) { a[at(3) + 8] = a[at(3) + 9] = a[at(3) + 10] = a[at(3) + 11] = 0xFF; },
         "the header asks for 65536 x 65536 pixels"},
        {"inverted window", [&](auto& a) { a[at(3) + 5] = 0xFF; }, "empty or inverted window"},
        {"run past the end", [&](auto& a) {  // the last count byte asks for 62 more pixels
             const pack::EntryReport r = pack::ExamineEntry(a, 0);
             // The second-to-last data byte becomes the count byte 0xFF, so the last run asks for
             // more pixels than the picture has.
             a[at(0) + 128 + size_t(r.dataBytes) - 2] = 0xFF;
         },
         "the last run carries"},
        {"data into the palette", [&](auto& a) { a[at(1) + 11] = 1; },
         "bytes into the palette"},
        {"small picture", [&](auto& a) { a[at(0) + 10] = 99; }, "WRONG SIZE: the show needs 320 x 200"},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> archive = good;
        c.spoil(archive);
        WriteBytes(Archive(), archive);
        const Result r = Run({"list", Archive()});
        // List still prints its full report on stdout, but exits 1 when any entry is damaged.
        EXPECT_EQ(r.code, 1) << c.what << "\n" << r.out;
        EXPECT_NE(r.out.find(c.report), std::string::npos) << c.what << ":\n" << r.out;
    }

    // Extract takes out what is whole and says what is not.
    std::vector<uint8_t> cut = good;
    // Entries before index 5 are whole. Entry 5, which messages number 6, and everything after it,
    // the metrics included, are cut off.
    cut.resize(at(5) + 2000);
    WriteBytes(Archive(), cut);
    const Result r = Run({"extract", Archive(), (root / "out").string()});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("entry 6 (TitlePicture) is damaged"), std::string::npos) << r.err;
    EXPECT_EQ(ReadExtracted(root / "out" / "05-LogoPicture5.png").pixels, ForEntry(4).pixels);
    EXPECT_FALSE(fs::exists(root / "out" / "06-TitlePicture.png"));
    EXPECT_FALSE(fs::exists(root / "out" / "metrics.txt"));
}

TEST_F(PackTest, AnEntryWithoutAPaletteIsListedSoAndExtractedWithAGreyRamp) {
    WriteArt();
    ASSERT_EQ(Run({"build", (root / "art").string(), Archive()}).code, 0);
    std::vector<uint8_t> archive = ReadBytes(Archive());
    // Byte 1 is the version. As version 3, the entry's palette is not read, and its 768 bytes
    // count as free.
    archive[size_t(kArchive[7].start) + 1] = 3;  // FontSheet as version 3: the show reads no palette
    WriteBytes(Archive(), archive);

    const pack::EntryReport r = pack::ExamineEntry(archive, 7);
    EXPECT_EQ(r.state, pack::EntryReport::State::Ok);
    EXPECT_FALSE(r.palette);
    EXPECT_EQ(r.freeBytes, kArchive[7].end - kArchive[7].start - 128 - r.dataBytes);
    const Result listed = Run({"list", Archive()});
    EXPECT_EQ(listed.code, 0);
    const size_t row = listed.out.find("FontSheet");
    // In the list row, the free bytes are followed by "no" in the palette column.
    EXPECT_NE(listed.out.substr(row, listed.out.find('\n', row) - row).find(std::to_string(r.freeBytes) + "  no"),
              std::string::npos)
        << listed.out;

    ASSERT_EQ(Run({"extract", Archive(), (root / "out").string()}).code, 0);
    const Picture sheet = ReadExtracted(root / "out" / "08-FontSheet.png");
    EXPECT_EQ(sheet.pixels, ForEntry(7).pixels);
    EXPECT_EQ(sheet.palette, pack::GreyRamp());
}

// ---- Reading what organisers bring ------------------------------------------------------

TEST(DecodePcxFile, HandlesPaddedLinesRunsAcrossThemAndAMissingPalette) {
    // 3 x 2 pixels in lines of 4 bytes; the first run crosses into the second line.
    std::vector<uint8_t> file(128, 0);
    // A 3 x 2 picture with 4 bytes per line, so each line ends in one padding byte.
    file[0] = 10;
    file[1] = 5;
    file[2] = 1;
    file[3] = 8;
    file[8] = 2;  // xmax
    file[10] = 1;  // ymax
    file[65] = 1;
    file[66] = 4;
    const std::vector<uint8_t> data = {1, 2, 3, 0xC2, 0, 0xC1, 200, 4, 0};
    file.insert(file.end(), data.begin(), data.end());
    Picture p;
    std::string error, note;
    ASSERT_TRUE(pack::DecodePcxFile(file, p, error, note)) << error;
    EXPECT_EQ(p.pixels, (std::vector<uint8_t>{1, 2, 3, 0, 200, 4}));
    // With no palette after the data, the reader falls back to a grey ramp and sets a note.
    EXPECT_EQ(p.palette, pack::GreyRamp());
    EXPECT_NE(note, "");

    // Marker 12 and a 768-byte palette. The values i*5 wrap to 8 bits.
    file.push_back(12);
    for (int i = 0; i < 768; ++i) file.push_back(uint8_t(i * 5));
    note.clear();
    ASSERT_TRUE(pack::DecodePcxFile(file, p, error, note)) << error;
    EXPECT_EQ(p.pixels, (std::vector<uint8_t>{1, 2, 3, 0, 200, 4}));
    EXPECT_EQ(p.palette[767], uint8_t(767 * 5));
    EXPECT_EQ(note, "");

    // Byte 65 gives the plane count. Three planes of 8 bits are refused.
    file[65] = 3;  // 24-bit
    EXPECT_FALSE(pack::DecodePcxFile(file, p, error, note));
    EXPECT_NE(error.find("8-bit PCX with 3 plane(s)"), std::string::npos) << error;
    file[65] = 1;
    file.resize(128 + 5);  // data ends in the second line
    EXPECT_FALSE(pack::DecodePcxFile(file, p, error, note));
    EXPECT_NE(error.find("ends after 1 of 2 rows"), std::string::npos) << error;

    // A header of a few bytes claiming the most bytes per line on the
    // tallest picture: refused for its missing data, without first making
    // room for 65535 x 65536 bytes of lines (4 GB, an out-of-memory end).
    file.resize(128);
    // xmin and xmax are 0, so the picture is one pixel wide. ymax 0xFFFF gives 65536 rows, and the
    // line length is 65535 bytes, with only one data byte behind the header.
    file[8] = 0, file[9] = 0;        // one pixel wide
    file[10] = 0xFF, file[11] = 0xFF;  // 65536 rows...
    file[6] = 0, file[7] = 0;
    file[66] = 0xFF, file[67] = 0xFF;  // ...of 65535 bytes
    file.push_back(7);
    rusage before{}, after{};
    getrusage(RUSAGE_SELF, &before);
    EXPECT_FALSE(pack::DecodePcxFile(file, p, error, note));
    getrusage(RUSAGE_SELF, &after);
    EXPECT_NE(error.find("ends after 0 of 65536 rows"), std::string::npos) << error;
    // ru_maxrss is in kilobytes, so the peak may grow by under 64 MB.
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 64 * 1024) << "kB more at the peak";
}

TEST(CheckMetrics, CountsGlyphsAndNamesTheLinesTheShowWouldStumbleOn) {
    struct Case {
        std::string text;
        int glyphs;
        std::string problem;  // empty: none
    };
    const std::vector<Case> cases = {
        {"65 10 20 0 16\n66 20 31 0 16\n", 2, ""},
        {"65 10 20 0 16\r\n66 20 31 0 16", 2, ""},
        {"  65\t10 20 0 16  trailing words\n", 1, ""},
        {"65 10 20 0 16\n\n", 1, "line 2"},
        {"65 1 2\n", 0, "line 1: \"65 1 2\" does not give five numbers"},
        {"256 0 1 0 1\n65 10 20 0 16\n", 1, "line 1: character code 256"},
        {"65 10 20 0 40000\n", 0, "outside -32768..32767"},
        {"65 10 20 0 16" + std::string(240, ' ') + "\n", 1, ""},
        {"65 10 20 0 16" + std::string(241, ' ') + "\n", 0, "longer than 253"},
        {"", 0, "empty"},
    };
    for (const Case& c : cases) {
        const pack::MetricsCheck check =
            pack::CheckMetrics(std::span(reinterpret_cast<const uint8_t*>(c.text.data()), c.text.size()));
        EXPECT_EQ(check.glyphs, c.glyphs) << c.text;
        if (c.problem.empty()) {
            EXPECT_TRUE(check.problems.empty()) << c.text << ": " << check.problems[0];
        } else {
            ASSERT_EQ(check.problems.size(), 1u) << c.text;
            EXPECT_NE(check.problems[0].find(c.problem), std::string::npos) << check.problems[0];
        }
    }
}

// ---- Command line -------------------------------------------------------------------------

TEST_F(PackTest, CommandLineHelpAndUsageErrors) {
    struct Case {
        std::vector<std::string> args;
        int code;
        std::string out;
        std::string err;
    };
    const std::vector<Case> cases = {
        {{}, 2, "", "A subcommand is required"},
        {{"--help"}, 0, "Usage: kestrel-pack [OPTIONS] SUBCOMMAND", ""},
        {{"--version"}, 0, "kestrel-pack " KESTREL_VERSION "\n", ""},
        {{"build", "--help"}, 0, "320 wide and at least 205 rows", ""},
        {{"extract", "-h"}, 0, "Usage: kestrel-pack extract [OPTIONS] FILE DIR", ""},
        {{"list", "--help"}, 0, "Usage: kestrel-pack list [OPTIONS] FILE", ""},
        {{"check", "--help"}, 0, "Usage: kestrel-pack check [OPTIONS] [DIR]", ""},
        {{"pack", "a", "b"}, 2, "", "unknown command 'pack'"},
        {{"build", "onlyone"}, 2, "", "FILE is required"},
        {{"list", "a", "b"}, 2, "", "not expected: b"},
        {{"list", "--force", "a"}, 2, "", "not expected: --force"},
        {{"extract", "--overwrite", "a", "b"}, 2, "", "not expected: --overwrite"},
        {{"list", "--", "-a.dat"}, 1, "", "cannot open -a.dat"},
        {{"list", "/nonexistent/kestrel.dat"}, 1, "", "cannot open /nonexistent/kestrel.dat"},
        {{"build", "/nonexistent", "x.dat"}, 1, "", "/nonexistent is not a folder"},
    };
    for (const Case& c : cases) {
        const Result r = Run(c.args);
        // A label of the first two arguments, used in failure messages.
        const std::string name = c.args.empty() ? "(none)" : c.args[0] + " " + (c.args.size() > 1 ? c.args[1] : "");
        EXPECT_EQ(r.code, c.code) << name;
        EXPECT_NE(r.out.find(c.out), std::string::npos) << name << ":\n" << r.out;
        EXPECT_NE(r.err.find(c.err), std::string::npos) << name << ":\n" << r.err;
    }
}

}  // namespace
