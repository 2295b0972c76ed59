/*
 * Tests the PCX loader against files built in code with PcxHeader, Rle and Cat. Each file is
 * written into the test's own directory, then read back through LoadPcx or LoadPcxAtLeast with a
 * start and end offset within the file. The tests check the decoded pixels, the spare zero byte
 * after them, and the palette taken from the 768 bytes before the end offset with each byte
 * divided by 4. They also check every failure message on the virtual console, and DecodePcxRle
 * directly over many block sizes. A final test compares the loader with ImageMagick's own reading
 * of a PCX that ImageMagick wrote, and is skipped when convert is missing.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "resources/resource_files.h"

using namespace resource_files;
using resources::LoadPcx;
using resources::PcxImage;

namespace {

using PcxTest = ResourcesTest;

// Gives n bytes of i * 7 % 192, so each one is below 192 (0xC0) and decodes as one literal pixel,
// never as a count byte; for example i = 30 gives 210 % 192 = 18.
Bytes Literals(size_t n) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = uint8_t(i * 7 % 192);
    return b;
}

// Fills 768 bytes with i * 5 + 3, wrapping at 256. The first three bytes are then set to 255, 3
// and 4, which divided by 4 give 63, 0 and 1, the values checked in the palette test.
Bytes RawPalette() {
    Bytes p(768);
    for (size_t i = 0; i < p.size(); ++i) p[i] = uint8_t(i * 5 + 3);
    p[0] = 255;
    p[1] = 3;
    p[2] = 4;
    return p;
}

// Every case is a version 0 header, so no palette is expected. Each case is compared against
// exactly width x height pixels.
TEST_F(PcxTest, DecodesEntries) {
    struct Case {
        std::string name;
        Bytes file;
        int32_t start, end;
        int32_t width, height;
        Bytes pixels;  // all width x height of them
    };
    // A 4x3 picture whose first six pixels are 1 and last six are 2, so a run of 6 covers one row
    // and half of the next.
    const Bytes fourByThree = {1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2};
    // The count byte is the last of the entry's first 5120-byte data block: its
    // value is the first byte of the second read. Blocks count from the
    // entry's data, not from the file's start.
    const Bytes before = Literals(5119);
    // The expected pixels for the block case: the 5119 literals, then the run of three 42s whose
    // count byte ends the block, then the literal 17.
    Bytes acrossBlocks = before;
    acrossBlocks.insert(acrossBlocks.end(), {42, 42, 42, 17});
    Bytes afterData = {1, 2};
    // In "runs of 63 and of 0", 0xFF gives 63 sevens, 0xC0 uses up the 9 and writes nothing, and 5
    // is the 64th pixel. When the file ends early, the pixels not yet decoded stay 0, and so does
    // a count byte with no value after it. Decoding stops at width x height, so in "run past the
    // last pixel is cut" 0xFF 9 writes only two nines. "window not at 0,0" has xmin 5, xmax 6,
    // ymin 7 and ymax 7, which gives 2x1.
    const std::vector<Case> cases = {
        {"runs of 63 and of 0", Cat({PcxHeader(0, 64, 1), {0xFF, 7, 0xC0, 9, 5}}), 0, 0, 64, 1,
         Cat({Bytes(63, 7), {5}})},
        {"count byte ends a block", Cat({Bytes(10, 0xEE), PcxHeader(0, 5123, 1), before, {0xC3, 42, 17}}), 10, 0,
         5123, 1, acrossBlocks},
        {"runs across rows", Cat({PcxHeader(0, 4, 3), {0xC6, 1, 0xC6, 2}}), 0, 0, 4, 3, fourByThree},
        {"runs stopping at row ends", Cat({PcxHeader(0, 4, 3), {0xC4, 1, 0xC2, 1, 0xC2, 2, 0xC4, 2}}), 0, 0, 4, 3,
         fourByThree},
        {"end of file inside the data", Cat({PcxHeader(0, 4, 2), {9, 0xC2, 8}}), 0, 0, 4, 2, {9, 8, 8, 0, 0, 0, 0, 0}},
        {"count byte is the file's last", Cat({PcxHeader(0, 2, 1), {3, 0xC5}}), 0, 0, 2, 1, {3, 0}},
        {"stops at width x height", Cat({PcxHeader(0, 2, 1), {1, 2, 3, 4, 0xC9, 5}}), 0, 0, 2, 1, {1, 2}},
        {"run past the last pixel is cut", Cat({PcxHeader(0, 3, 1), {6, 0xFF, 9, 0xC3, 1}}), 0, 0, 3, 1, {6, 9, 9}},
        {"window not at 0,0", Cat({PcxHeader(0, 5, 7, 6, 7), {0xC2, 4}}), 0, 0, 2, 1, {4, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts with nothing loaded, as SetUp gives each test.
        resources::ResetResources();
        WriteFile("entry.pcx", c.file);
        const PcxImage* image = LoadPcx("entry.pcx", c.start, c.end);
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->version, 0);
        EXPECT_EQ(image->palette, nullptr);
        ASSERT_EQ(image->width, c.width);
        ASSERT_EQ(image->height, c.height);
        // Checks the table itself, so that the next comparison covers the whole picture and
        // nothing more.
        ASSERT_EQ(c.pixels.size(), size_t(c.width * c.height));
        EXPECT_EQ(Bytes(image->pixels, image->pixels + c.pixels.size()), c.pixels);
        // The pixel buffer holds one byte more than width x height, and that byte must be zero.
        EXPECT_EQ(image->pixels[c.pixels.size()], 0) << "the spare byte after the picture";
    }
    EXPECT_EQ(Out(), "");
    EXPECT_EQ(Err(), "");
}

// The decoder alone: however the data comes in blocks, the same pixels; a run
// past the last pixel is cut there, and the result tells how far the data went.
TEST(DecodePcxRle, SamePixelsWhateverTheBlocksAndNothingPastTheEnd) {
    // The first 100 pixels are 250, which is 192 or more and so always needs a count byte: a run
    // of 63 and then one of 37. The next 100 are i % 5 and the last 100 are i taken modulo 256.
    Bytes pixels(300);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t(i < 100 ? 250 : i < 200 ? i % 5 : i);
    // After the picture come 63 ones and a final count byte, 0xC3, that has no value byte.
    const Bytes data = Cat({Rle(pixels), {0xFF, 1, 0xC3}});
    struct Case {
        int64_t count;
        int64_t reached;
    } cases[] = {{298, 298}, {300, 300}, {301, 301}, {400, 363}};
    for (const Case& c : cases)
        for (int32_t blockSize : {1, 2, 3, 7, 64, 5120}) {
            SCOPED_TRACE(testing::Message() << c.count << " pixels, blocks of " << blockSize);
            // 64 guard bytes of 0xEE show any write past the count.
            Bytes out(size_t(c.count) + 64, 0xEE);
            EXPECT_EQ(resources::DecodePcxRle(data, blockSize, out.data(), c.count), c.reached);
            // The expected output is the first "reached" bytes of the decoded stream, and 0xEE
            // after them.
            Bytes expected = Cat({pixels, Bytes(63, 1)});
            expected.resize(size_t(c.reached));
            expected.resize(out.size(), 0xEE);
            ASSERT_EQ(out, expected);
        }
}

// The palette is the 768 bytes before the end offset, however the entry
// ends and whatever follows it; only version 5 has one.
TEST_F(PcxTest, PaletteComesFromTheLast768BytesOfAVersion5Entry) {
    // The entry starts at offset 3 and has 900 bytes of 0xFF after it. The end offset passed is
    // the entry's own end, so the palette is the last 768 bytes of the entry.
    const Bytes raw = RawPalette();
    // No marker 12 before the palette, and the next entry's bytes after it.
    const Bytes entry5 = Cat({PcxHeader(5, 2, 1), {0xC2, 1, 0}, raw});
    WriteFile("kestrel.dat", Cat({Bytes(3, 0), entry5, Bytes(900, 0xFF)}));
    const PcxImage* image = LoadPcx("kestrel.dat", 3, int32_t(3 + entry5.size()));
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->version, 5);
    ASSERT_NE(image->palette, nullptr);
    // Each palette byte is divided by 4, which takes 0..255 down to 0..63, for example 255 / 4 =
    // 63.
    for (size_t i = 0; i < 768; ++i) ASSERT_EQ((*image->palette)[i], raw[i] / 4) << "byte " << i;
    EXPECT_EQ((*image->palette)[0], 63);
    EXPECT_EQ((*image->palette)[1], 0);
    EXPECT_EQ((*image->palette)[2], 1);

    // A version 3 entry with a 12 marker and a full palette still gets no palette.
    const Bytes entry3 = Cat({PcxHeader(3, 2, 1), {0xC2, 1, 12}, raw});
    WriteFile("v3.pcx", entry3);
    image = LoadPcx("v3.pcx", 0, int32_t(entry3.size()));
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->version, 3);
    EXPECT_EQ(image->palette, nullptr);
    EXPECT_EQ(Out(), "");
}

TEST_F(PcxTest, FailuresPrintTheirMessageAndGiveNothing) {
    // Opening a directory must fail with the same message as a missing file.
    fs::create_directory("a-directory");
    const Bytes header = PcxHeader(0, 2, 1);
    // "xmax below xmin" has xmin 10 and xmax 3, a negative width. "zero width" has xmin 10 and
    // xmax 9, so 9 - 10 + 1 = 0. "pixels over 16M" has 4097 x 4096, one row more than the 4096 x
    // 4096 that loads. "Not a PCX file!" is printed without a newline.
    struct Case {
        std::string name;
        Bytes file;  // written as entry.pcx
        const char* path;
        int32_t start;
        std::string out, err;
    } cases[] = {
        {"first byte not 10", Cat({PcxHeader(5, 0, 0, 1, 0, 11), {1, 2}}), "entry.pcx", 0, "Not a PCX file!", ""},
        {"missing file", {}, "nothere.dat", 0, "Cannot open input file nothere.dat.\n", ""},
        {"a folder is no file", {}, "a-directory", 0, "Cannot open input file a-directory.\n", ""},
        {"negative start", PcxHeader(0, 2, 1), "entry.pcx", -5, "", "Error reading file!\n"},
        {"header cut short", Bytes(header.begin(), header.end() - 1), "entry.pcx", 0, "Not a PCX file!", ""},
        {"start past the end", PcxHeader(0, 2, 1), "entry.pcx", 4000, "Not a PCX file!", ""},
        {"pixels over 16M", PcxHeader(0, 4097, 4096), "entry.pcx", 0, "Not enough memory to allocate buffer\n", ""},
        {"65536 x 65536", PcxHeader(0, 0, 0, 0xFFFF, 0xFFFF), "entry.pcx", 0, "Not enough memory to allocate buffer\n",
         ""},
        {"xmax below xmin", PcxHeader(0, 10, 0, 3, 5), "entry.pcx", 0, "Not enough memory to allocate buffer\n", ""},
        {"zero width", PcxHeader(0, 10, 0, 9, 5), "entry.pcx", 0, "Not enough memory to allocate buffer\n", ""},
        {"ymax below ymin", PcxHeader(0, 0, 1, 5, 0), "entry.pcx", 0, "Not enough memory to allocate buffer\n", ""},
    };
    // Err() is never cleared the way TakeOut clears Out(), so each case compares only what it
    // added to stderr.
    size_t errStart = Err().size();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile("entry.pcx", c.file);
        EXPECT_EQ(LoadPcx(c.path, c.start, 1000), nullptr);
        EXPECT_EQ(TakeOut(), c.out);
        EXPECT_EQ(Err().substr(errStart), c.err);
        errStart = Err().size();
    }
}

// 4096 x 4096 = 16,777,216 pixels is the size that loads, while one more row fails above. The data
// only decodes two 7s, and pixels[1] is the second of them.
TEST_F(PcxTest, LargestPictureLoadsAndItsUndecodedPixelsAreZero) {
    WriteFile("big.pcx", Cat({PcxHeader(0, 4096, 4096), {0xC2, 7}}));
    const PcxImage* image = LoadPcx("big.pcx", 0, 0);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->pixels[1], 7);
    EXPECT_EQ(image->pixels[2], 0);
    EXPECT_EQ(image->pixels[4096 * 4096 - 1], 0);
}

TEST_F(PcxTest, EveryAllocationFailureHasItsMessage) {
    // Version 5 makes the load allocate a palette as well, one allocation for each entry of the
    // table below.
    const Bytes entry = Cat({PcxHeader(5, 2, 1), {1, 2}, RawPalette()});
    WriteFile("entry.pcx", entry);
    const char* messages[] = {
        "Not enough memory to allocate buffer\n",     // the record
        "Insuficient memory to allocate BUFFER!\n",  // the header buffer
        "Insuficient memory to allocate BUFFER!\n",  // the read buffer
        "Not enough memory to allocate buffer\n",     // the pixels
        "Not enough memory to allocate buffer\n",     // the palette
    };
    // Setting failAt to k makes the load fail with the message of the k-th entry below, and failAt
    // 6 lets it succeed.
    for (int failAt = 1; failAt <= 5; ++failAt) {
        SCOPED_TRACE(failAt);
        resources::Faults() = {failAt, 0};
        EXPECT_EQ(LoadPcx("entry.pcx", 0, int32_t(entry.size())), nullptr);
        EXPECT_EQ(TakeOut(), messages[failAt - 1]);
    }
    resources::Faults() = {6, 0};
    EXPECT_NE(LoadPcx("entry.pcx", 0, int32_t(entry.size())), nullptr);
    EXPECT_EQ(Out(), "");
}

// A palette cut short by the end of the file keeps zeros, and a palette
// offset before the file's start is a read error.
TEST_F(PcxTest, PaletteOutsideTheFile) {
    // The header and pixel data take 128 + 2 = 130 bytes, then come 10 bytes of 200. An end of 140
    // + 758 = 898 puts the palette at 898 - 768 = 130. So the 10 bytes of 200 become 50 each, and
    // the 758 bytes past the file's end stay 0.
    const Bytes entry = Cat({PcxHeader(5, 2, 1), {1, 2}, Bytes(10, 200)});
    WriteFile("entry.pcx", entry);
    const PcxImage* image = LoadPcx("entry.pcx", 0, int32_t(entry.size()) + 758);
    ASSERT_NE(image, nullptr);
    ASSERT_NE(image->palette, nullptr);
    EXPECT_EQ((*image->palette)[0], 50);
    EXPECT_EQ((*image->palette)[9], 50);
    EXPECT_EQ((*image->palette)[10], 0);

    // An end of 700 puts the palette at 700 - 768 = -68, before the file's start, and the load
    // fails with a read error on stderr.
    EXPECT_EQ(LoadPcx("entry.pcx", 0, 700), nullptr);
    EXPECT_EQ(Err(), "Error reading file!\n");
    EXPECT_EQ(Out(), "");
}

// "small" is 100x50 = 5000 pixels, and its only data is one pixel of 3. The end offset 20115
// appears only in the message.
TEST_F(PcxTest, AtLeastRefusesOnlyPicturesWithFewerPixelsThanTheirUse) {
    const Bytes small = Cat({PcxHeader(0, 100, 50), {0xC1, 3}});
    // 160x400 holds the 64,000 pixels of a 320x200 picture, read in order.
    Bytes tall = PcxHeader(0, 160, 400);
    // Each of the 64,000 pixels is written as its own run of one, 0xC1, with values below 191.
    for (int i = 0; i < 64000; ++i) tall.insert(tall.end(), {0xC1, uint8_t(i % 191)});
    WriteFile("kestrel.dat", Cat({Bytes(12489, 0), small, Bytes(200, 0), tall}));
    // "tall" begins after "small" and the 200 zero bytes that follow it.
    const int32_t tallAt = int32_t(12489 + small.size() + 200);

    EXPECT_EQ(resources::LoadPcxAtLeast("kestrel.dat", 12489, 20115, 64000), nullptr);
    EXPECT_EQ(TakeOut(), "Picture at bytes 12489..20115 is 100x50, fewer than 64000 pixels\n");
    EXPECT_EQ(resources::LoadPcxAtLeast("kestrel.dat", 12489, 20115, 5001), nullptr);
    EXPECT_EQ(TakeOut(), "Picture at bytes 12489..20115 is 100x50, fewer than 5001 pixels\n");
    // Offset 0 of the file is zeros, so the header check fails before any pixel count is compared.
    EXPECT_EQ(resources::LoadPcxAtLeast("kestrel.dat", 0, 0, 64000), nullptr);
    EXPECT_EQ(TakeOut(), "Not a PCX file!");

    const PcxImage* exact = resources::LoadPcxAtLeast("kestrel.dat", 12489, 20115, 5000);
    ASSERT_NE(exact, nullptr);
    EXPECT_EQ(exact->pixels[0], 3);
    const PcxImage* asWide = resources::LoadPcxAtLeast("kestrel.dat", tallAt, 0, 64000);
    ASSERT_NE(asWide, nullptr);
    EXPECT_EQ(asWide->width, 160);
    // The pixels are stored in order, so the index of x 319, y 199 in a 320-wide picture is 63999
    // whatever the stored width.
    EXPECT_EQ(asWide->pixels[320 * 199 + 319], uint8_t(63999 % 191));
    EXPECT_EQ(Out(), "");
}

// ---- Against an independent encoder ----------------------------------------------

bool HaveConvert() { return std::system("convert -version >/dev/null 2>&1") == 0; }

// A binary PPM (P6, maxval 255) as width, height and RGB bytes.
struct Ppm {
    int width = 0, height = 0;
    Bytes rgb;
};
// Parses the header from the first 64 bytes only. tellg after maxval stops at the single
// whitespace byte before the RGB data, and the + 1 skips it.
Ppm ReadPpm(const fs::path& path) {
    const Bytes file = ReadFile(path);
    std::string head(file.begin(), file.begin() + std::min<size_t>(file.size(), 64));
    std::istringstream in(head);
    std::string magic;
    int maxval = 0;
    Ppm ppm;
    in >> magic >> ppm.width >> ppm.height >> maxval;
    EXPECT_EQ(magic, "P6");
    EXPECT_EQ(maxval, 255);
    const size_t at = size_t(in.tellg()) + 1;
    ppm.rgb.assign(file.begin() + long(at), file.end());
    EXPECT_EQ(ppm.rgb.size(), size_t(ppm.width * ppm.height * 3));
    return ppm;
}

void WritePpm(const fs::path& path, int width, int height, const Bytes& rgb) {
    const std::string head = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
    WriteFile(path, Cat({Bytes(head.begin(), head.end()), rgb}));
}

// ImageMagick writes the PCX; ImageMagick reads it back to RGB. Our decoder's
// indices through the file's own palette must give the same colours.
TEST_F(PcxTest, MatchesImageMagick) {
    if (!HaveConvert()) GTEST_SKIP() << "ImageMagick's convert is not installed (package imagemagick)";
    struct Case {
        const char* name;
        int width, height;
    } cases[] = {{"small", 38, 7}, {"several blocks", 320, 200}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Flat stretches make runs up to 63 long, the noise makes literals
        // and count bytes for values of 192 and more.
        Bytes rgb;
        // A linear congruential generator. The noise takes bits 16 and up of the seed, modulo 180.
        uint32_t seed = 12345;
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x) {
                seed = seed * 1103515245 + 12345;
                // Flat and noisy bands alternate every 4 rows and every 80 columns.
                const bool flat = (y / 4 + x / 80) % 2 == 0;
                const int colour = flat ? (x / 90 + y / 8) % 7 : int(seed >> 16) % 180;
                rgb.push_back(uint8_t(colour * 37));
                rgb.push_back(uint8_t(255 - colour * 11));
                rgb.push_back(uint8_t(colour * colour));
            }
        WritePpm("in.ppm", c.width, c.height, rgb);
        // ImageMagick writes the palette PCX and then reads it back to RGB, giving colours that do
        // not depend on this decoder.
        ASSERT_EQ(std::system("convert in.ppm -colors 200 -type Palette out.pcx && convert out.pcx back.ppm"), 0);
        const Bytes pcx = ReadFile("out.pcx");
        // At least the 128-byte header, a marker byte and a 768-byte palette, with data besides.
        ASSERT_GT(pcx.size(), 128u + 769u);
        // What our loader takes for granted about the files it is given.
        EXPECT_EQ(pcx[1], 5);
        EXPECT_EQ(pcx[3], 8);
        EXPECT_EQ(pcx[65], 1);
        EXPECT_EQ(pcx[66] | (pcx[67] << 8), c.width);
        const Ppm back = ReadPpm("back.ppm");

        const PcxImage* image = LoadPcx("out.pcx", 0, int32_t(pcx.size()));
        ASSERT_NE(image, nullptr);
        ASSERT_EQ(image->width, c.width);
        ASSERT_EQ(image->height, c.height);
        ASSERT_NE(image->palette, nullptr);
        // The file's last 768 bytes: its raw palette before the division by 4.
        const uint8_t* raw = pcx.data() + pcx.size() - 768;
        for (size_t i = 0; i < 768; ++i) ASSERT_EQ((*image->palette)[i], raw[i] / 4) << "palette byte " << i;
        int mismatches = 0;
        // Each decoded index looked up in the raw palette must equal ImageMagick's colour for that
        // pixel; only the first five mismatches are reported.
        for (int i = 0; i < c.width * c.height; ++i) {
            const uint8_t index = image->pixels[i];
            for (int k = 0; k < 3; ++k)
                if (raw[index * 3 + k] != back.rgb[size_t(i * 3 + k)] && ++mismatches <= 5)
                    ADD_FAILURE() << "pixel " << i << " component " << k;
        }
        EXPECT_EQ(mismatches, 0);
    }
}

}  // namespace
