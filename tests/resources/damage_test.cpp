// Damaged archives and metrics end in messages or odd pictures, never in a
// crash or a read or write outside a buffer (the sanitizer build watches).
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <set>

#include "resources/resource_files.h"

using namespace resource_files;
using resources::kArchive;
using resources::kArchiveEntries;
using resources::PcxImage;

namespace {

using DamageTest = ResourcesTest;

// kestrel.dat laid out as the show expects: every entry at its offsets with
// its size, a palette where the show shows one, then the metrics text.
Bytes SyntheticArchive() {
    Bytes file;
    for (int e = 0; e < kArchiveEntries; ++e) {
        const resources::ArchiveEntry& entry = kArchive[e];
        // Entries must sit back to back from offset 0 in table order, so the file's length before
        // each entry has to equal that entry's start.
        EXPECT_EQ(int32_t(file.size()), entry.start) << entry.name;
        Bytes pixels(size_t(entry.width * entry.height));
        // Each pixel depends only on its index and the entry number, so any pixel can be
        // predicted: entry 0's pixel 200 is 200 / 97 = 2.
        for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t((i / 97 + e * 31) % 256);
        Bytes body = Cat({PcxHeader(entry.palette ? 5 : 0, entry.width, entry.height), Rle(pixels)});
        const size_t room = size_t(entry.end - entry.start);
        EXPECT_LE(body.size() + 769, room) << entry.name;
        // Zero padding leaves exactly 769 bytes, so the byte 12 and the 768 palette bytes end the
        // entry at its recorded end.
        body.resize(room - 769, 0);
        body.push_back(12);
        for (int i = 0; i < 768; ++i) body.push_back(uint8_t(i + e));
        file.insert(file.end(), body.begin(), body.end());
    }
    // After the last entry the file must have reached the offset where the metrics text begins.
    EXPECT_EQ(int32_t(file.size()), resources::kMetricsStart);
    std::string text;
    // One line per code 32..126: left edge (c - 32) * 6, right edge five more, top 0, bottom 16;
    // 'K' (75) gets "75 258 263 0 16".
    for (int c = 32; c < 127; ++c)
        text += std::to_string(c) + " " + std::to_string((c - 32) * 6) + " " + std::to_string((c - 32) * 6 + 5) +
                " 0 16\r\n";
    file.insert(file.end(), text.begin(), text.end());
    return file;
}

// Console output made only of these messages, in any number.
bool OnlyKnownMessages(std::string out) {
    static const char* known[] = {"Not a PCX file!", "Cannot open input file kestrel.dat.\n",
                                  "Not enough memory to allocate buffer\n", "\nERROR!\n Char: "};
    // Known messages are stripped from the front one at a time; empty output passes, and any text
    // outside the list fails.
    while (!out.empty()) {
        bool matched = false;
        for (const char* k : known)
            if (out.starts_with(k)) {
                out.erase(0, std::strlen(k));
                if (std::string_view(k).ends_with("Char: ")) {  // a number and a line end follow
                    size_t n = out.find('\n');
                    if (n == std::string::npos) return false;
                    out.erase(0, n + 1);
                }
                matched = true;
                break;
            }
        if (!matched) return false;
    }
    return true;
}

// Reads every pixel, so a picture shorter than it claims shows up under the
// sanitizers.
uint64_t Touch(const PcxImage& image) {
    uint64_t sum = 0;
    // The pixel count is taken in 64 bits, so large dimensions cannot overflow before the
    // comparison.
    for (int64_t i = 0; i < int64_t(image.width) * image.height; ++i) sum += image.pixels[i];
    if (image.palette) {
        // SyntheticArchive writes arbitrary byte values into its palettes, yet every byte of a
        // loaded palette must be at most 63.
        for (uint8_t v : *image.palette) EXPECT_LE(v, 63);
    }
    return sum;
}

// A canvas with guard bytes on both sides.
struct GuardedCanvas {
    // Both guard zones start as 0x5A, so a write that strays before or after the canvas changes a
    // guard byte and GuardsIntact reports it.
    static constexpr size_t kGuard = 8192;
    std::vector<uint8_t> bytes = std::vector<uint8_t>(resources::kCanvasBytes + 2 * kGuard, 0x5A);
    uint8_t* Canvas() { return bytes.data() + kGuard; }
    bool GuardsIntact() const {
        for (size_t i = 0; i < kGuard; ++i)
            if (bytes[i] != 0x5A || bytes[bytes.size() - 1 - i] != 0x5A) return false;
        return true;
    }
};

TEST_F(DamageTest, WholeArchiveLoadsAndDrawsAndEveryCutOfItEndsCleanly) {
    const Bytes archive = SyntheticArchive();
    WriteFile("kestrel.dat", archive);
    for (int e = 0; e < kArchiveEntries; ++e) {
        const resources::ArchiveEntry& entry = kArchive[e];
        const PcxImage* image = resources::LoadPcxAtLeast(resources::kArchiveFile, entry.start, entry.end,
                                                          int64_t(entry.width) * entry.height);
        ASSERT_NE(image, nullptr) << entry.name;
        // The last pixel follows the same formula, so a decode that stops early or shifts the
        // pattern shows here.
        EXPECT_EQ(image->pixels[int64_t(entry.width) * entry.height - 1],
                  uint8_t(((entry.width * entry.height - 1) / 97 + e * 31) % 256));
        EXPECT_EQ(image->palette != nullptr, entry.palette);
        // Entry 7 becomes the font sheet, so DrawTextLine draws from a decoded archive picture.
        if (e == 7) resources::FontSheet = image;
    }
    ASSERT_TRUE(resources::ReadFontMetrics());
    EXPECT_EQ(Out(), "");
    GuardedCanvas canvas;
    resources::DrawTextLine("Kestrel", 1, 20, canvas.Canvas());
    // 'K' starts at sheet column 258, and drawing copies from left + 1, so canvas column 1 of row
    // 20 takes sheet pixel 259 of row 0.
    EXPECT_EQ(canvas.Canvas()[20 * 640 + 1], resources::FontSheet->pixels[('K' - 32) * 6 + 1]);

    // Cut lengths around the empty file, the 128-byte PCX header and the last byte, each written
    // as a truncated archive.
    std::vector<size_t> cuts = {0, 1, 127, 128, 129, 130, 5248, 5249, 400878, 400879, 400880, archive.size() - 1};
    // For each entry: cuts just before its start, 127 and 129 bytes in, and 5248 bytes in; the
    // modulo keeps every cut below the archive's length.
    for (int e = 0; e < kArchiveEntries; ++e)
        for (int32_t d : {-768, -1, 127, 129, 128 + 5120})
            cuts.push_back(size_t(kArchive[e].start + d) % archive.size());
    for (size_t cut : cuts) {
        SCOPED_TRACE(cut);
        // Both resets come first, so no picture or metrics survive from the previous cut.
        resources::ResetResources();
        resources::ResetFont();
        WriteFile("kestrel.dat", Bytes(archive.begin(), archive.begin() + long(cut)));
        for (int e = 0; e < kArchiveEntries; ++e) {
            const PcxImage* image = resources::LoadPcx(resources::kArchiveFile, kArchive[e].start, kArchive[e].end);
            if (!image) continue;
            EXPECT_EQ(image->width, kArchive[e].width);
            Touch(*image);
            if (e == 7) resources::FontSheet = image;
        }
        ASSERT_TRUE(resources::ReadFontMetrics());
        // x = 600 makes the text run past column 639, and y up to 5000 reaches the canvas's last
        // row and beyond, so drawing must stop at the canvas end.
        for (int32_t y : {0, 20, 4990, 4999, 5000}) resources::DrawTextLine("Kestrel '98 ~", 600, y, canvas.Canvas());
        EXPECT_TRUE(canvas.GuardsIntact());
        EXPECT_TRUE(OnlyKnownMessages(TakeOut()));
    }
}

TEST_F(DamageTest, RandomHeadersAndDataGiveAPictureOrAMessage) {
    // A fixed seed gives the same 300 files on every run, so a failure can be reproduced from its
    // traced index.
    std::mt19937 random(1998);
    const uint16_t corners[] = {0, 1, 2, 319, 320, 639, 4095, 4096, 0x7FFF, 0x8000, 0xFFFE, 0xFFFF};
    // Two times in three a word is an edge value such as 0, 0x7FFF or 0xFFFF; otherwise it is any
    // 16-bit value.
    auto word = [&] { return random() % 3 ? corners[random() % std::size(corners)] : uint16_t(random()); };
    int loaded = 0;
    for (int i = 0; i < 300; ++i) {
        Bytes file(128 + random() % 6000);
        // One byte in four has its top two bits set, which PCX run-length data reads as a run
        // count.
        for (uint8_t& b : file) b = uint8_t(random() % 4 ? random() : 0xC0 | random());
        file.resize(random() % 10 ? file.size() : random() % 130);  // now and then not even a header
        if (file.size() >= 12) {
            // Bytes 0 and 1 are mostly the PCX manufacturer value 10 and version 5, so many files
            // get past the first header check.
            file[0] = random() % 8 ? 10 : uint8_t(random());
            file[1] = random() % 2 ? 5 : uint8_t(random());
            // xmin, ymin, then xmax, ymax mostly a plausible or extreme span away.
            for (int at = 4; at < 8; at += 2) {
                // xmin goes at 4 and ymin at 6, with their maximums four bytes later,
                // little-endian; low + word() % 700 may wrap past 0xFFFF.
                const uint16_t low = word(), high = random() % 4 ? uint16_t(low + word() % 700) : word();
                file[size_t(at)] = uint8_t(low);
                file[size_t(at) + 1] = uint8_t(low >> 8);
                file[size_t(at) + 4] = uint8_t(high);
                file[size_t(at) + 5] = uint8_t(high >> 8);
            }
        }
        WriteFile("kestrel.dat", file);
        // End offsets range from 1000 before the file's start to 999 past its length.
        const int32_t end = int32_t(random() % (file.size() + 2000)) - 1000;
        SCOPED_TRACE(i);
        const PcxImage* image = resources::LoadPcx("kestrel.dat", 0, end);
        if (image) {
            ++loaded;
            ASSERT_GT(image->width, 0);
            ASSERT_GT(image->height, 0);
            ASSERT_LE(int64_t(image->width) * image->height, resources::kMaxPcxPixels);
            Touch(*image);
        }
        EXPECT_TRUE(OnlyKnownMessages(TakeOut()));
        resources::ResetResources();
    }
    EXPECT_GT(loaded, 30);  // the damage is not all caught by the first check
}

TEST_F(DamageTest, GarbageMetricsDrawInsideTheCanvas) {
    std::mt19937 random(400879);
    // Digits, blanks, signs and line ends give text that parses as metric lines; odd iterations
    // use arbitrary bytes instead.
    const std::string alphabet = "0123456789   --+\t\r\n";
    std::vector<uint8_t> sheetPixels;
    resources::PcxImage sheet;
    GuardedCanvas canvas;
    for (int i = 0; i < 100; ++i) {
        SCOPED_TRACE(i);
        Bytes text(random() % 400);
        for (uint8_t& b : text) b = i % 2 ? uint8_t(random()) : uint8_t(alphabet[random() % alphabet.size()]);
        resources::ResetFont();
        resources::ParseFontMetrics(text);
        EXPECT_TRUE(OnlyKnownMessages(TakeOut()));

        sheetPixels.assign(size_t(1 + random() % 640) * (1 + random() % 480), uint8_t(i));
        sheet = {0, 1 + int32_t(random() % 640), 0, nullptr, sheetPixels.data()};
        // Integer division keeps width * height within the buffer: 1000 bytes at width 300 give
        // height 3.
        sheet.height = int32_t(sheetPixels.size()) / sheet.width;
        resources::FontSheet = &sheet;
        std::string line(16, ' ');
        // Codes 1..255 put no NUL inside the line, so all 16 characters reach DrawTextLine.
        for (char& c : line) c = char(1 + random() % 255);
        // The pen starts up to 700 columns to either side of the canvas and from 10 rows above row
        // 0 down to row 5009.
        const int32_t x = int32_t(random() % 1400) - 700, y = int32_t(random() % 5020) - 10;
        resources::DrawTextLine(line.c_str(), x, y, canvas.Canvas());
        ASSERT_TRUE(canvas.GuardsIntact());
    }
}

}  // namespace
