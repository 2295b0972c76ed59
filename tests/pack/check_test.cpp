// kestrel-pack check against show folders with one mistake each, and build's
// fitting of the pictures organisers bring: what comes back passes check and
// looks as the organiser meant.
#include <gtest/gtest.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "host/picture.h"
#include "host/image/png_writer.h"
#include "pack/check.h"
#include "pack/commands.h"
#include "pack/pcx_codec.h"
#include "pack/rules.h"
#include "resources/pcx.h"
#include "s3m/s3m_writer.h"

namespace {

namespace fs = std::filesystem;
using resources::kArchive;

// Reads the whole file into a vector. A file that cannot be opened gives an empty vector rather
// than an error, so callers notice only through what they compare next.
std::vector<uint8_t> ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Binary mode with truncation writes the bytes exactly as given, with no line-end translation.
// Tests rely on this to put CRs, NULs and raw UTF-8 sequences into the show's files unchanged.
void WriteBytes(const fs::path& path, std::span<const uint8_t> bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Writes the string's bytes as they are, so a std::string built with an explicit length, such as
// the NUL case's six bytes, reaches the file whole.
void WriteText(const fs::path& path, const std::string& text) {
    WriteBytes(path, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

// The exit code and both output streams of one in-process run of the tool.
struct Result {
    int code;
    std::string out;
    std::string err;
};

// Runs the tool through pack::Run with string streams in place of the console. Tests can then read
// what it printed and its exit code without starting a process.
Result Pack(const std::vector<std::string>& args) {
    std::ostringstream out, err;
    const int code = pack::Run(args, out, err);
    return {code, out.str(), err.str()};
}

// A module whose orders are `orders`, with a pattern break (C00) at
// `breakRow` of pattern 1 when it is not negative.
std::vector<uint8_t> Module(std::vector<uint8_t> orders, int breakRow = -1) {
    testing_support::S3mSong song = testing_support::TestSong(std::move(orders), 3, 6, 250);
    // The break goes on channel 1 of pattern 1, at row breakRow. That row has to exist in the
    // pattern, which is why the cast to size_t comes only after the sign test.
    if (breakRow >= 0) song.patterns[1].rows[size_t(breakRow)].push_back({.channel = 1, .command = 'C', .info = 0});
    return testing_support::WriteS3m(song);
}

// A module whose orders are `orders`, where pattern 3 jumps to order `to`
// (Bxx) at `row`.
std::vector<uint8_t> Jumping(std::vector<uint8_t> orders, int row, uint8_t to) {
    // Four patterns are asked for, so pattern 3, the one that carries the jump, exists.
    testing_support::S3mSong song = testing_support::TestSong(std::move(orders), 4, 6, 250);
    // Bxx takes the target order as its info byte. For example, Jumping({0,1,2,0,3,1,2}, 40, 4)
    // puts B04 at row 40 of pattern 3, which order 4 plays, so that order jumps back to its own
    // start.
    song.patterns[3].rows[size_t(row)].push_back({.channel = 1, .command = 'B', .info = to});
    return testing_support::WriteS3m(song);
}

// The metrics text of the archive in `archive`, replaced by `text`.
void SetMetrics(const fs::path& archive, const std::string& text) {
    // Everything from kMetricsStart on is dropped and `text` is put in its place, so the metrics
    // text is taken as the archive's tail. The earlier entries keep their bytes and offsets.
    std::vector<uint8_t> a = ReadBytes(archive);
    a.resize(size_t(resources::kMetricsStart));
    a.insert(a.end(), text.begin(), text.end());
    WriteBytes(archive, a);
}

// The shipped metrics text with `edit` applied to its lines.
std::string EditedMetrics(const fs::path& archive, const std::function<void(std::vector<std::string>&)>& edit) {
    // Splits the metrics tail into lines at '\n'. getline drops a trailing empty piece, and
    // rejoining puts a '\n' after every line, so the result always ends with a line end.
    const std::vector<uint8_t> a = ReadBytes(archive);
    std::istringstream in(std::string(a.begin() + resources::kMetricsStart, a.end()));
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    // The edit may append, rewrite or only inspect lines. LineOf uses it just to search and throws
    // the returned text away.
    edit(lines);
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

// The line of the shipped metrics that gives `code`, 1-based.
int LineOf(const fs::path& archive, int code) {
    // A line counts as giving `code` when it starts with the code and a space; rfind with position
    // 0 tests only the start. The last such line wins, and 0 means none was found. For example,
    // "65 ..." as the fourth line gives 4.
    int found = 0;
    EditedMetrics(archive, [&](std::vector<std::string>& lines) {
        for (size_t i = 0; i < lines.size(); ++i)
            if (lines[i].rfind(std::to_string(code) + " ", 0) == 0) found = int(i) + 1;
    });
    return found;
}

// A picture of an archive in the folder, as the show decodes it.
pack::Picture Entry(const fs::path& archive, int index) {
    // Decodes the entry's byte range with the show's own PCX reader, so the test sees the pixels
    // and palette exactly as the show would.
    const resources::ArchiveEntry& e = kArchive[index];
    const resources::PcxImage* image = resources::LoadPcx(archive.c_str(), e.start, e.end);
    // A failed decode is recorded as a test failure but returns an empty picture, so the remaining
    // checks still run and report.
    EXPECT_NE(image, nullptr);
    pack::Picture p;
    if (!image) return p;
    p.width = image->width;
    p.height = image->height;
    p.pixels.assign(image->pixels, image->pixels + size_t(p.width) * size_t(p.height));
    // Pixels and palette are copied out first because ResetResources is called next and `image` is
    // not touched after it.
    for (int c = 0; c < 768; ++c) p.palette[size_t(c)] = host::Picture::To8Bit((*image->palette)[size_t(c)]);
    resources::ResetResources();
    return p;
}

// Puts `picture` into entry `index` of the archive in place.
void Replace(const fs::path& archive, int index, const pack::Picture& picture) {
    // The new entry must encode into exactly the old entry's byte span (end minus start). Copying
    // it over those bytes leaves every other entry and the metrics tail where they were. `over` is
    // printed if encoding fails.
    std::vector<uint8_t> bytes = ReadBytes(archive);
    std::vector<uint8_t> entry;
    int64_t over = 0;
    ASSERT_TRUE(pack::EncodeEntry(picture, kArchive[index].end - kArchive[index].start, entry, over)) << over;
    std::copy(entry.begin(), entry.end(), bytes.begin() + kArchive[index].start);
    WriteBytes(archive, bytes);
}

// Mirrors the palette and remaps each index i to 255 - i, so every pixel keeps its RGB. For
// example, a pixel of index 3 becomes index 252, and palette[252] now holds the old palette[3].
// Only the palette's order changes.
pack::Picture Reversed(pack::Picture p) {
    std::array<uint8_t, 768> palette{};
    for (int i = 0; i < 256; ++i) std::copy_n(p.palette.begin() + i * 3, 3, palette.begin() + (255 - i) * 3);
    p.palette = palette;
    for (uint8_t& v : p.pixels) v = uint8_t(255 - v);
    return p;
}

// Expands an indexed picture to 4 bytes a pixel through its palette, asking `alpha` for each
// pixel's opacity by its index.
std::vector<uint8_t> Rgba(const pack::Picture& p, const std::function<uint8_t(uint8_t index)>& alpha) {
    std::vector<uint8_t> rgba;
    for (uint8_t v : p.pixels) {
        for (int k = 0; k < 3; ++k) rgba.push_back(p.palette[size_t(v) * 3 + size_t(k)]);
        rgba.push_back(alpha(v));
    }
    return rgba;
}

void WriteRgbaPng(const fs::path& path, int width, int height, const std::vector<uint8_t>& rgba) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = png_uint_32(width);
    image.height = png_uint_32(height);
    image.format = PNG_FORMAT_RGBA;
    // A row stride of 0 tells libpng's simplified API that rows are packed, so `rgba` must hold
    // width × height × 4 bytes.
    ASSERT_TRUE(png_image_write_to_file(&image, path.c_str(), 0, rgba.data(), 0, nullptr)) << image.message;
}

// Keeps the indexes and the palette as they are, unlike WriteRgbaPng, so a reordered palette
// reaches build as it stands.
void WritePalettePng(const fs::path& path, const pack::Picture& p) {
    std::vector<uint8_t> png;
    std::string error;
    ASSERT_TRUE(host::EncodePalettePng(p.width, p.height, p.pixels.data(), p.palette.data(), png, error)) << error;
    WriteBytes(path, png);
}

// How far apart two colours are, 6 bits a component as the show sees them.
int Distance(const std::array<uint8_t, 768>& a, uint8_t i, const std::array<uint8_t, 768>& b, uint8_t j) {
    int d = 0;
    // The largest component difference after dropping each 8-bit value to 6 bits. For example, 200
    // and 190 become 50 and 47, a distance of 3.
    for (int k = 0; k < 3; ++k) d = std::max(d, std::abs((a[i * 3 + k] >> 2) - (b[j * 3 + k] >> 2)));
    return d;
}

// Each test gets its own folder, named by process id and test name, holding copies of the shipped
// data files.
class CheckTest : public ::testing::Test {
protected:
    void SetUp() override {
        root = fs::temp_directory_path() /
               ("kestrel-check-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Removes any earlier copy first, so SetUp can be called again inside a test to start from
        // the shipped files anew.
        fs::remove_all(root);
        fs::create_directories(root / "show");
        // KESTREL_SOURCE_DIR is the macro that locates the shipped files in the data folder.
        for (const char* f : {"kestrel.dat", "kestrel.s3m", "kestrel.inv"})
            fs::copy_file(fs::path(KESTREL_SOURCE_DIR) / "data" / f, root / "show" / f);
    }
    void TearDown() override { fs::remove_all(root); }
    fs::path Show(const char* name) { return root / "show" / name; }

    fs::path root;
};

TEST_F(CheckTest, TheShippedFilesPass) {
    const Result r = Pack({"check", (root / "show").string()});
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("the show will show them as meant"), std::string::npos) << r.out;
}

TEST_F(CheckTest, EachMistakeIsNamedWithItsPlaceAndWhatToDo) {
    const std::string wide(79, 'W');
    std::string tooLong;
    for (int i = 1; i <= 300; ++i) tooLong += "line " + std::to_string(i) + "\n";
    struct Case {
        const char* what;
        std::function<void()> spoil;
        std::string where;  // the exact start of the line check must print
        std::string says;
    };
    // The LineOf calls in these cases run while the vector is built, before any case spoils the
    // archive, so they read the shipped metrics.
    const std::vector<Case> cases = {
        {"UTF-8 umlaut", [&] { WriteText(Show("kestrel.inv"), "Come!\nTo W\xC3\xBCrzburg\n"); },
         "kestrel.inv:2:5: '\xC3\xBC' (U+00FC) is a UTF-8 character", "single-byte codes"},
        {"UTF-8 sharp s", [&] { WriteText(Show("kestrel.inv"), "Gro\xC3\x9F"); }, "kestrel.inv:1:4: '\xC3\x9F' (U+00DF)",
         "add a glyph"},
        {"tab", [&] { WriteText(Show("kestrel.inv"), "one\ntwo\tthree\n"); }, "kestrel.inv:2:4: a tab", "use spaces"},
        {"CR", [&] { WriteText(Show("kestrel.inv"), "dos\r\nline\r\n"); }, "kestrel.inv:1:4: a CR", "LF line ends"},
        {"NUL", [&] { WriteText(Show("kestrel.inv"), std::string("ab\0cd\n", 6)); }, "kestrel.inv:1:3: a NUL",
         "remove it"},
        {"wide letters", [&] { WriteText(Show("kestrel.inv"), "fine\n" + std::string(60, 'W') + "\n"); },
         "kestrel.inv:2:", "pixels wide; the screen has 639"},
        {"79 characters", [&] { WriteText(Show("kestrel.inv"), std::string(79, 'i') + "\nnext\n"); },
         "kestrel.inv:1:80: the show reads at most 78 characters", "empty line of its own"},
        {"more than 249 lines", [&] { WriteText(Show("kestrel.inv"), tooLong); }, "kestrel.inv:250:1: the show draws 249 lines",
         "shorten the text to 249 lines"},
        {"no glyph", [&] { WriteText(Show("kestrel.inv"), "caf\xE9\n"); }, "kestrel.inv:1:4: byte 233 has no glyph",
         "add a glyph"},
        {"one order", [&] { WriteBytes(Show("kestrel.s3m"), Module({0})); }, "kestrel.s3m:order 1: the song has 1 order",
         "at least 6"},
        {"break before row 32", [&] { WriteBytes(Show("kestrel.s3m"), Module({0, 0, 1, 2, 0, 2}, 16)); },
         "kestrel.s3m:order 2 row 16: the pattern ends after row 16, before row 32", "run to row 32"},
        {"order 4 jumps to itself", [&] { WriteBytes(Show("kestrel.s3m"), Jumping({0, 1, 2, 0, 3, 1, 2}, 40, 4)); },
         "kestrel.s3m:order 4 row 40: after this row the song goes back to order 4 row 0",
         "it never leaves order 4: the show melts the fifth logo for ever and the title never comes"},
        {"order 0 loops to itself", [&] { WriteBytes(Show("kestrel.s3m"), Jumping({3, 0, 1, 2, 0, 1}, 63, 0)); },
         "kestrel.s3m:order 0 row 63: after this row the song goes back to order 0 row 0",
         "melts the first logo for ever"},
        {"order 1 jumps ahead", [&] { WriteBytes(Show("kestrel.s3m"), Jumping({0, 3, 1, 2, 0, 1, 2}, 40, 3)); },
         "kestrel.s3m:order 3 row 0: the third logo begins here, at order 3, where the show wants order 2",
         "from order 1 row 40"},
        {"order 5 never played", [&] { WriteBytes(Show("kestrel.s3m"), Jumping({0, 1, 2, 0, 3, 1, 2}, 63, 0)); },
         "kestrel.s3m:order 0 row 0: the title begins here, at order 0, where the show wants order 5",
         "order 5 never plays under the title"},
        {"end marker at order 5", [&] { WriteBytes(Show("kestrel.s3m"), Module({0, 1, 2, 0, 1, 254, 2})); },
         "kestrel.s3m:order 5: holds no pattern", "put a pattern there"},
        {"not a module", [&] { WriteText(Show("kestrel.s3m"), "not music"); },
         "kestrel.s3m: the sound system cannot load it", "S3M"},
        {"missing text", [&] { fs::remove(Show("kestrel.inv")); }, "kestrel.inv: cannot open", "show needs it"},
        {"text a named pipe", [&] {
             // The text file is replaced by a named pipe of the same name; check has to name the
             // pipe and not block on opening it.
             fs::remove(Show("kestrel.inv"));
             ASSERT_EQ(mkfifo(Show("kestrel.inv").c_str(), 0600), 0);
         },
         "kestrel.inv: " + Show("kestrel.inv").string() + " is a named pipe (FIFO), not a file", "show needs it"},
        {"reversed logo palette", [&] { Replace(Show("kestrel.dat"), 2, Reversed(Entry(Show("kestrel.dat"), 2))); },
         "kestrel.dat:03-LogoPicture3: its palette is no dark-to-bright ramp", "order the palette"},
        {"font off its colours", [&] {
             pack::Picture font = Entry(Show("kestrel.dat"), pack::kFontSheetEntry);
             // Moves every font pixel of colour 199 to colour 3, which lies outside the font's
             // colours.
             for (uint8_t& v : font.pixels) v = v == 199 ? 3 : v;  // as a reordering paint program leaves it
             Replace(Show("kestrel.dat"), pack::kFontSheetEntry, font);
         },
         "kestrel.dat:08-FontSheet: the font uses colours 3,", "only 199..215"},
        {"own band colours", [&] {
             pack::Picture band = Entry(Show("kestrel.dat"), pack::kBottomLogoEntry);
             // Shifts every non-see-through pixel down by 100 and leaves 0 as it is. The two lines
             // after it then swap red and blue and reverse the first 199 palette entries, so the
             // warp's colours no longer rise from dark to bright.
             for (uint8_t& v : band.pixels) v = v ? uint8_t(v - 100) : 0;
             for (int i = 0; i < 199; ++i) std::swap(band.palette[size_t(i) * 3], band.palette[size_t(i) * 3 + 2]);
             std::reverse(band.palette.begin(), band.palette.begin() + 199 * 3);
             Replace(Show("kestrel.dat"), pack::kBottomLogoEntry, band);
         },
         "kestrel.dat:10-BottomLogo: its colours 0..198, the warp's, are no dark-to-bright ramp", "kestrel-pack build"},
        {"glyph off the sheet",
         [&] {
             SetMetrics(Show("kestrel.dat"), EditedMetrics(Show("kestrel.dat"), [](std::vector<std::string>& lines) {
                            lines.push_back("90 600 660 0 19");
                        }));
         },
         "kestrel.dat:metrics line 96: code 90 ('Z'): the glyph (600 660 0 19) is not inside",
         "within 0..639"},
        {"a code given twice",
         [&] {
             SetMetrics(Show("kestrel.dat"), EditedMetrics(Show("kestrel.dat"), [](std::vector<std::string>& lines) {
                            // Repeats code 97; check must point at both this line and the earlier
                            // one from LineOf.
                            lines.push_back("97 600 610 0 19");  // a copied line, its code left as it was
                        }));
         },
         "kestrel.dat:metrics line 96: code 97 ('a') is given again (line " +
             std::to_string(LineOf(Show("kestrel.dat"), 97)) + " gave it first)",
         "line " + std::to_string(LineOf(Show("kestrel.dat"), 97)) + "'s glyph is never drawn"},
        {"an empty cell",
         [&] {
             SetMetrics(Show("kestrel.dat"), EditedMetrics(Show("kestrel.dat"), [](std::vector<std::string>& lines) {
                            lines.push_back("160 600 610 400 419");
                            lines.push_back("200 600 610 400 419");
                        }));
         },
         "kestrel.dat:metrics line 97: code 200: its cell in the font sheet, columns 601..610 and rows 400..418, "
         "holds no pixel",
         "shows as a gap"},
        {"left past right",
         [&] {
             SetMetrics(Show("kestrel.dat"), EditedMetrics(Show("kestrel.dat"), [](std::vector<std::string>& lines) {
                            // Rewrites the line for code 65 in place so that LEFT exceeds RIGHT;
                            // the line number stays the one LineOf found.
                            for (std::string& l : lines)
                                if (l.rfind("65 ", 0) == 0) l = "65 40 30 8 27";
                        }));
         },
         "kestrel.dat:metrics line " + std::to_string(LineOf(Show("kestrel.dat"), 65)) +
             ": code 65 ('A'): LEFT 40 is greater than RIGHT 30",
         "moves the pen back"},
        {"top below bottom",
         [&] {
             SetMetrics(Show("kestrel.dat"), EditedMetrics(Show("kestrel.dat"), [](std::vector<std::string>& lines) {
                            for (std::string& l : lines)
                                if (l.rfind("66 ", 0) == 0) l = "66 40 50 27 8";
                        }));
         },
         "kestrel.dat:metrics line " + std::to_string(LineOf(Show("kestrel.dat"), 66)) +
             ": code 66 ('B'): TOP 27 is below BOTTOM 8",
         "no rows"},
        {"cut archive", [&] {
             std::vector<uint8_t> a = ReadBytes(Show("kestrel.dat"));
             // Cutting the archive to 300000 bytes removes entry 10 entirely, and check has to
             // call it missing.
             a.resize(300000);
             WriteBytes(Show("kestrel.dat"), a);
         },
         "kestrel.dat:10-BottomLogo: missing", "rebuild"},
    };
    for (const Case& c : cases) {
        // Every case starts from fresh copies, so each spoils exactly one thing and earlier cases
        // cannot leak into it.
        SetUp();
        c.spoil();
        const Result r = Pack({"check", (root / "show").string()});
        // Exit code 1 is what check returns when it finds a mistake.
        EXPECT_EQ(r.code, 1) << c.what << ":\n" << r.out;
        const size_t line = r.out.find(c.where);
        ASSERT_NE(line, std::string::npos) << c.what << ":\n" << r.out;
        // The place must open a line of output, not just appear inside one.
        EXPECT_TRUE(line == 0 || r.out[line - 1] == '\n') << c.what << ": not at a line's start:\n" << r.out;
        // The advice is looked for only in the rest of that line. If no '\n' follows, substr with
        // npos minus line takes the remainder.
        const std::string text = r.out.substr(line, r.out.find('\n', line) - line);
        EXPECT_NE(text.find(c.says), std::string::npos) << c.what << ":\n" << text;
    }
    // The band with its own colours also breaks the band's own rule.
    SetUp();
    // Without the palette change of the earlier case, only the band's own colour rule breaks.
    pack::Picture band = Entry(Show("kestrel.dat"), pack::kBottomLogoEntry);
    for (uint8_t& v : band.pixels) v = v ? uint8_t(v - 100) : 0;
    Replace(Show("kestrel.dat"), pack::kBottomLogoEntry, band);
    const Result r = Pack({"check", (root / "show").string()});
    EXPECT_NE(r.out.find("kestrel.dat:10-BottomLogo: the band uses colours 116,"), std::string::npos) << r.out;
}

// A song that takes ten minutes to reach row 32 of its first order works,
// slowly: check plays it to the end of the title, however long that takes,
// up to the limit it is given.
TEST_F(CheckTest, ASlowSongPassesWithANoteAndALimitStopsIt) {
    // Order 0 plays pattern 3, whose row 0 sets speed 255 (A) and tempo 32 (T). A row then lasts
    // 255 × 2.5 / 32 ≈ 19.9 s, so 32 rows come to about 638 s.
    testing_support::S3mSong song = testing_support::TestSong({3, 0, 1, 2, 0, 1}, 4);
    song.patterns[3].rows[0].push_back({.channel = 1, .command = 'A', .info = 255});
    song.patterns[3].rows[0].push_back({.channel = 2, .command = 'T', .info = 32});
    // Pattern 0 sets speed 6 and tempo 125 again at its first row, so the rest of the song plays
    // at a normal pace.
    song.patterns[0].rows[0].push_back({.channel = 1, .command = 'A', .info = 6});
    song.patterns[0].rows[0].push_back({.channel = 2, .command = 'T', .info = 125});
    WriteBytes(Show("kestrel.s3m"), testing_support::WriteS3m(song));

    std::ostringstream out, err;
    // With no limit given, check follows the slow song to the end and still passes, reporting a
    // note.
    EXPECT_EQ(pack::Check((root / "show").string(), out, err), 0) << out.str();
    EXPECT_EQ(out.str().rfind("kestrel.s3m:order 0 row 0: note: the first logo wobbles for 638 s here, until order 0 "
                              "row 32",
                              0),
              0u)
        << out.str();
    EXPECT_NE(out.str().find("the show will show them as meant (read the notes above)"), std::string::npos);

    std::ostringstream cutOut, cutErr;
    // At about 19.9 s a row, 300 s reaches only about 15 rows, so check stops at order 0 row 15
    // and fails.
    EXPECT_EQ(pack::Check((root / "show").string(), cutOut, cutErr, {.musicLimitSeconds = 300}), 1);
    EXPECT_EQ(cutOut.str().rfind("kestrel.s3m:order 0 row 15: the show has not reached the invitation after 300 s", 0),
              0u)
        << cutOut.str();
}

// A band flattened onto a background shows, but as an opaque strip over the
// text: a warning from check and from build, which both still succeed.
TEST_F(CheckTest, ABandWithoutSeeThroughRowsOverTheTextIsAWarning) {
    // extract writes the archive's pictures as PNG files; the band's file is then replaced and the
    // folder rebuilt.
    ASSERT_EQ(Pack({"extract", Show("kestrel.dat").string(), (root / "art").string()}).code, 0);
    pack::Picture band = Entry(Show("kestrel.dat"), pack::kBottomLogoEntry);
    // Every see-through pixel (index 0) becomes kBandFirst, so no row of the band lets the text
    // through.
    for (uint8_t& v : band.pixels) v = v ? v : uint8_t(pack::kBandFirst);  // flattened onto the band's darkest colour
    WritePalettePng(root / "art" / (pack::EntryFileStem(pack::kBottomLogoEntry) + ".png"), band);
    // --force lets build write over the show's archive; the warning still reaches stderr and the
    // exit code stays 0.
    const Result build = Pack({"build", "--force", (root / "art").string(), Show("kestrel.dat").string()});
    EXPECT_EQ(build.code, 0) << build.err;
    const std::string warning = "its top 70 rows, which lie over the scrolling text (screen rows 330..399), have no "
                                "see-through pixel";
    EXPECT_NE(build.err.find("kestrel-pack: warning: 10-BottomLogo.png: " + warning), std::string::npos) << build.err;

    const Result check = Pack({"check", (root / "show").string()});
    EXPECT_EQ(check.code, 0) << check.out;
    EXPECT_EQ(check.out.rfind("kestrel.dat:10-BottomLogo: warning: " + warning, 0), 0u) << check.out;
    // Check names colour 0 by its RGB in the extracted picture, taken from the band palette's
    // first three bytes.
    const std::string rgb = std::to_string(band.palette[0]) + "," + std::to_string(band.palette[1]) + "," +
                            std::to_string(band.palette[2]);
    EXPECT_NE(check.out.find("colour 0 (RGB " + rgb + " in the extracted picture)"), std::string::npos) << check.out;
}

TEST_F(CheckTest, CheckLooksInTheCurrentFolderByDefault) {
    const fs::path before = fs::current_path();
    // Changes the process's current folder. The old one is restored before any assertion, so
    // TearDown does not remove the folder the process is in.
    fs::current_path(root / "show");
    const Result fine = Pack({"check"});
    WriteText(Show("kestrel.inv"), "a\tb\n");
    const Result spoilt = Pack({"check"});
    fs::current_path(before);
    EXPECT_EQ(fine.code, 0) << fine.out;
    EXPECT_EQ(spoilt.code, 1);
    EXPECT_EQ(spoilt.out.rfind("kestrel.inv:1:2: a tab", 0), 0u) << spoilt.out;
}

// ---- Build fits what organisers bring ---------------------------------------------------

TEST_F(CheckTest, BuildFitsTrueColourAndReorderedPicturesSoThatCheckPasses) {
    ASSERT_EQ(Pack({"extract", Show("kestrel.dat").string(), (root / "art").string()}).code, 0);
    // Maps an archive entry number to the PNG file that extract wrote for it.
    auto art = [&](int i) { return root / "art" / (pack::EntryFileStem(i) + ".png"); };
    const fs::path shipped = Show("kestrel.dat");
    const pack::Picture logo1 = Entry(shipped, 0), logo2 = Entry(shipped, 1);
    const pack::Picture font = Entry(shipped, pack::kFontSheetEntry), band = Entry(shipped, pack::kBottomLogoEntry);

    // Logo 1 in true colour; logo 2 with its palette bright to dark (the same
    // picture in any viewer); the font sheet in true colour over the screen's
    // colour 0; an own band in true colour with see-through rows at the top;
    // the height map with its palette reordered by a paint program, which the
    // band's palette no longer explains.
    WriteRgbaPng(art(0), 320, 200, Rgba(logo1, [](uint8_t) { return 255; }));
    WritePalettePng(art(1), Reversed(logo2));
    WriteRgbaPng(art(pack::kFontSheetEntry), 640, 480, Rgba(font, [](uint8_t) { return 255; }));
    // An own band of 640 × 150 in a few flat colours: 10 steps across for red, 5 down for green, 5
    // across for blue. Rows 0..39 are fully transparent.
    std::vector<uint8_t> own(640 * 150 * 4);
    for (int y = 0; y < 150; ++y)
        for (int x = 0; x < 640; ++x) {
            uint8_t* p = own.data() + (size_t(y) * 640 + x) * 4;
            p[0] = uint8_t(x / 64 * 25);
            p[1] = uint8_t(120 + y / 30 * 20);
            p[2] = uint8_t(200 - x / 128 * 30);
            p[3] = y < 40 ? 0 : 255;
        }
    WriteRgbaPng(art(pack::kBottomLogoEntry), 640, 150, own);
    const pack::Picture height = Entry(shipped, pack::kHeightMapEntry);
    // The height map with a mirrored palette; build must restore the ramp's order, not keep the
    // file's indexes.
    WritePalettePng(art(pack::kHeightMapEntry), Reversed(height));

    // --strict refuses the pictures that need fitting, with exit code 1, and writes no output
    // file.
    EXPECT_EQ(Pack({"build", "--strict", (root / "art").string(), (root / "strict.dat").string()}).code, 1);
    EXPECT_FALSE(fs::exists(root / "strict.dat"));
    const Result built = Pack({"build", "--force", (root / "art").string(), shipped.string()});
    ASSERT_EQ(built.code, 0) << built.err;
    EXPECT_NE(built.out.find("01-LogoPicture1.png"), std::string::npos);
    // build's report names the fitted pictures and what it did with them.
    EXPECT_NE(built.out.find("dark-to-bright ramp"), std::string::npos) << built.out;
    EXPECT_NE(built.out.find("at 216..255"), std::string::npos) << built.out;

    const Result checked = Pack({"check", (root / "show").string()});
    EXPECT_EQ(checked.code, 0) << checked.out;

    // What the show now shows is what the organiser meant: every pixel in
    // (nearly) the colour it had.
    for (int i : {0, 1}) {
        const pack::Picture meant = i == 0 ? logo1 : logo2;
        const pack::Picture got = Entry(shipped, i);
        // The test expects FirstFall to return -1 for each rebuilt logo palette.
        EXPECT_EQ(pack::FirstFall(got.palette), -1) << "logo " << i + 1;
        // Palette entry 0 of each rebuilt logo must be black.
        EXPECT_EQ(got.palette[0] | got.palette[1] | got.palette[2], 0) << "logo " << i + 1 << " starts at black";
        int worst = 0;
        for (size_t p = 0; p < got.pixels.size(); ++p)
            worst = std::max(worst, Distance(got.palette, got.pixels[p], meant.palette, meant.pixels[p]));
        // Every pixel's colour, compared through each picture's own palette, may differ by at most
        // 4 in 6-bit terms.
        EXPECT_LE(worst, 4) << "logo " << i + 1;
    }
    const pack::Picture gotFont = Entry(shipped, pack::kFontSheetEntry);
    const pack::Picture gotBand = Entry(shipped, pack::kBottomLogoEntry);
    int worst = 0;
    // See-through pixels must stay exactly where they were. Font colours are judged through the
    // band's palettes, old and new, since the show draws the font in the band's colours.
    for (size_t p = 0; p < font.pixels.size(); ++p) {
        ASSERT_EQ(gotFont.pixels[p] == 0, font.pixels[p] == 0) << "see-through differs at pixel " << p;
        worst = std::max(worst, Distance(gotBand.palette, gotFont.pixels[p], band.palette, font.pixels[p]));
    }
    EXPECT_LE(worst, 1) << "the font's colours";
    // Column 7 is a probe: its pixel must be see-through exactly in the top 40 rows that were
    // transparent in the RGBA file.
    for (int y = 0; y < 150; ++y) EXPECT_EQ(gotBand.pixels[size_t(y) * 640 + 7] == 0, y < 40) << "band row " << y;
    // The heights come back through their colours in the screen's palette:
    // in the ramp's order, not the file's. (The ramp repeats some colours,
    // so neighbouring heights may merge, but none turns round.)
    const pack::Picture gotHeight = Entry(shipped, pack::kHeightMapEntry);
    long turned = 0, kept = 0;
    // Compares each pair of neighbouring heights before and after. A direction that reverses
    // counts as turned, and one that is kept counts as kept, while equal heights count as neither.
    for (size_t p = 1; p < height.pixels.size(); ++p) {
        const int was = height.pixels[p] - height.pixels[p - 1], now = gotHeight.pixels[p] - gotHeight.pixels[p - 1];
        turned += (was > 0 && now < 0) || (was < 0 && now > 0);
        kept += (was > 0 && now > 0) || (was < 0 && now < 0);
    }
    EXPECT_EQ(turned, 0);
    EXPECT_GT(kept, 1000);
    // The warp keeps its ramp.
    for (int i = 0; i < pack::kWarpColours; ++i) EXPECT_EQ(Distance(gotBand.palette, uint8_t(i), band.palette, uint8_t(i)), 0);
}

}  // namespace
