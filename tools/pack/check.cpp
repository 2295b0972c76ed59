/*
 * Checks a folder's three show files the way the show will read them, and prints each finding as a
 * place followed by what is wrong and what to do. Check runs CheckArchive first because it is the
 * only source of the glyph boxes. CheckText runs only when those boxes were read, and CheckModule
 * runs on its own. A single Report prints every finding to one stream and counts problems and
 * notes separately. Check's exit code depends only on the problem count.
 */
#include "check.h"

#include <libopenmpt/libopenmpt.hpp>

#include <array>
#include <cstdio>
#include <filesystem>
#include <sstream>

#include "commands.h"
#include "files.h"
#include "host/picture.h"
#include "metrics.h"
#include "pcx_codec.h"
#include "resources/font.h"
#include "resources/pcx.h"
#include "rules.h"
#include "song_walk.h"

namespace pack {

namespace {

namespace fs = std::filesystem;

constexpr int kLineBytes = 80;      // the show reads a line into 80 bytes: 79 and a NUL
constexpr int kMaxLines = 500;      // and reads no more lines than this
constexpr int kShownLines = 249;    // line 250 would start on the canvas's row 5000
constexpr int kScreenWidth = 640;
constexpr int kFirstColumn = 1;     // every line starts on column 1
constexpr int kLogoOrders = 5;      // orders 0..4 carry the logos, 5 the title

// A glyph's box in the font sheet, as the metrics text gives it. A box whose left equals its right
// and whose top equals its bottom counts as no glyph. Its width is then 0, so adding a missing
// glyph's width moves a pen by nothing.
struct Glyph {
    int32_t left = 0, right = 0, top = 0, bottom = 0;
    bool present() const { return right != left || bottom != top; }
    int32_t width() const { return right - left; }
};

// The metrics text as the show reads it: five numbers a line, the last line
// for a code wins; a code no line gives has no glyph.
std::array<Glyph, 256> ReadGlyphs(std::span<const uint8_t> text) {
    // Every code starts with an all-zero box, which means no glyph, until some line names it.
    std::array<Glyph, 256> glyphs{};
    std::string all(text.begin(), text.end());
    std::istringstream in(all);
    std::string line;
    while (std::getline(in, line)) {
        int code, l, r, t, b;
        // A line that does not start with five integers, or whose code is outside 0..255, is
        // skipped without a word. A later line for the same code overwrites the earlier one. The
        // four values pass through int16_t, so each is kept as a 16-bit value would hold it.
        // Example: "65 10 18 0 16" gives code 65 a glyph 8 pixels wide.
        if (std::sscanf(line.c_str(), "%d %d %d %d %d", &code, &l, &r, &t, &b) == 5 && code >= 0 && code < 256) {
            glyphs[size_t(code)] = {int16_t(l), int16_t(r), int16_t(t), int16_t(b)};
        }
    }
    return glyphs;
}

// The length of the UTF-8 sequence at `p` (2..4), or 0 when there is none.
int Utf8Length(const std::vector<uint8_t>& s, size_t p, uint32_t& codePoint) {
    const uint8_t c = s[p];
    // Lead bytes F0..F4 start four-byte sequences, E0..EF three-byte ones and C2..DF two-byte
    // ones. ASCII, continuation bytes 80..BF, C0 and C1 give 0. The test c >= 0xE0 also catches
    // F5..FF, which the next line sends back to 0.
    int n = c >= 0xF0 && c < 0xF5 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c < 0xE0 ? 2 : 0;
    if (c >= 0xF5) n = 0;
    if (n == 0 || p + size_t(n) > s.size()) return 0;
    // The lead byte keeps its low 7 - n bits: 5 for two bytes, 4 for three, 3 for four. Example:
    // C3 A9 gives 0xC3 & 0x1F = 3, then 3 << 6 | 0x29 = 0xE9, that is U+00E9 with length 2.
    codePoint = c & (0xFF >> (n + 1));
    for (int k = 1; k < n; ++k) {
        // Any following byte that is not of the form 10xxxxxx makes the whole sequence count as
        // none. The caller then treats the lead byte as a plain single byte.
        if ((s[p + size_t(k)] & 0xC0) != 0x80) return 0;
        codePoint = codePoint << 6 | (s[p + size_t(k)] & 0x3F);
    }
    return n;
}

std::string Hex(uint32_t v, int digits) {
    char b[16];
    // Gives zero-padded upper-case hex at least `digits` wide. Hex(0xE9, 4) gives "00E9", and a
    // wider value simply prints more digits.
    std::snprintf(b, sizeof b, "%0*X", digits, v);
    return b;
}

std::string Printable(uint8_t c) {
    // Printable ASCII is quoted and any other byte is given by its decimal value, so a message
    // never writes a control byte out.
    if (c >= 32 && c < 127) return std::string("'") + char(c) + "'";
    return "byte " + std::to_string(c);
}

// Collects the findings of one check run. Problems (Add) decide the exit code and notes do not.
// Both are printed as "where: what" on the same stream, in the order they arrive.
class Report {
public:
    explicit Report(std::ostream& out) : out_(out) {}
    void Add(const std::string& where, const std::string& what) {
        out_ << where << ": " << what << "\n";
        ++count_;
    }
    // What the show will do, though perhaps not as meant: said, not counted.
    void Note(const std::string& where, const std::string& what) {
        out_ << where << ": " << what << "\n";
        ++notes_;
    }
    int count() const { return count_; }
    int notes() const { return notes_; }

private:
    std::ostream& out_;
    int count_ = 0;
    int notes_ = 0;
};

void CheckText(const fs::path& path, const std::array<Glyph, 256>& glyphs, Report& report) {
    const std::string name = path.filename().string();
    std::vector<uint8_t> text;
    std::string error;
    // The invitation text is read whole, with a 1 MiB limit. A file that cannot be read becomes
    // one problem, and nothing else in it is checked.
    if (!ReadWholeFile(path.string(), text, error, 1u << 20)) {
        report.Add(name, error + "; the show needs it to show the invitation");
        return;
    }
    // Lines as the show reads them: at most 79 bytes, the line end kept.
    struct ShowLine {
        size_t begin, end;  // bytes of the file
        int fileLine;       // 1-based
        size_t lineStart;   // file offset of that file line's first byte
    };
    // Show lines are kept in the order the show reads them. A file line longer than the show's
    // buffer becomes several entries that share one fileLine and one lineStart.
    std::vector<ShowLine> lines;
    size_t at = 0;
    int fileLine = 1;
    size_t lineStart = 0;
    bool more = true;
    while (more && int(lines.size()) < kMaxLines) {
        const size_t begin = at;
        while (at < text.size() && at - begin < size_t(kLineBytes - 1) && (at == begin || text[at - 1] != '\n')) ++at;
        // A short read that does not end in '\n' means the text ran out, so this is the last line.
        // A full 79-byte read without a '\n' may go on, and the loop continues.
        if (at > begin && text[at - 1] != '\n' && at - begin < size_t(kLineBytes - 1)) more = false;  // hit the end
        // A read at the very end is still pushed as a line. Example: "ab\n" gives the lines "ab\n"
        // and an empty one, two in all, and an empty file gives one empty line.
        if (at == begin) more = false;  // a read at the end: an empty line, counted
        lines.push_back({begin, at, fileLine, lineStart});
        // Only a read that ended a file line moves on to the next file line. A split keeps the
        // same number and start, so messages point into the file as an editor shows it.
        if (at > begin && text[at - 1] == '\n') {
            ++fileLine;
            lineStart = at;
        }
    }

    // Columns count characters, as editors do.
    auto column = [&](const ShowLine& l, size_t offset) {
        int col = 1;
        // Every byte that is not a UTF-8 continuation byte starts a character. Counting from the
        // file line's start keeps columns right on the second part of a split line.
        for (size_t p = l.lineStart; p < offset; ++p) col += (text[p] & 0xC0) != 0x80;
        return col;
    };
    auto where = [&](const ShowLine& l, size_t offset) {
        return name + ":" + std::to_string(l.fileLine) + ":" + std::to_string(column(l, offset));
    };
    // Quotes the range from the lowest to the highest code, from 33 up, that has a glyph, and
    // every missing-glyph message repeats it. Gaps inside the range are not shown, and space and
    // the control codes are left out of it.
    const std::string ownCodes = "the font has only its own single-byte codes (" +
                                 [&] {
                                     int lo = -1, hi = -1;
                                     for (int c = 33; c < 256; ++c)
                                         if (glyphs[size_t(c)].present()) {
                                             if (lo < 0) lo = c;
                                             hi = c;
                                         }
                                     return lo < 0 ? std::string("none") : std::to_string(lo) + ".." + std::to_string(hi);
                                 }() +
                                 ")";

    // Lines the show never draws are named once, below, not letter by letter.
    for (size_t n = 0; n < std::min(lines.size(), size_t(kShownLines)); ++n) {
        const ShowLine& l = lines[n];
        // An entry with the same file line as the one before it is the rest of a line the show
        // split. It is reported once, at its first byte.
        if (n > 0 && lines[n - 1].fileLine == l.fileLine) {
            // A split that left only the '\n' means the line held exactly 79 bytes before its end,
            // so the show adds an empty line rather than carrying text over.
            const bool onlyTheEnd = l.end - l.begin == 1 && text[l.begin] == '\n';
            report.Add(where(l, l.begin),
                       std::string("the show reads at most 78 characters and the line end at once, so ") +
                           (onlyTheEnd ? "this line's end becomes an empty line of its own"
                                       : "the line goes on as a line of its own from here") +
                           " and every line after it moves down; shorten it to 78 characters or break it in two");
        }
        // Pixels are counted from column 1. Each byte moves the pen by its glyph's width, which is
        // 0 for a byte without a glyph.
        int32_t pen = kFirstColumn;
        bool wide = false;
        for (size_t p = l.begin; p < l.end; ++p) {
            const uint8_t c = text[p];
            if (c == '\n') break;
            uint32_t cp = 0;
            // A valid multi-byte sequence is reported once, with its code point, and then skipped
            // whole. The pen still moves by the glyph width of each of its bytes, because each
            // byte is drawn on its own.
            if (const int len = Utf8Length(text, p, cp); len > 0) {
                std::string quoted = "'";
                quoted.append(text.begin() + ptrdiff_t(p), text.begin() + ptrdiff_t(p) + len);
                quoted += "'";
                report.Add(where(l, p), quoted + " (U+" + Hex(cp, 4) + ") is a UTF-8 character of " + std::to_string(len) +
                                            " bytes; the show draws each byte through the font, and " + ownCodes +
                                            ": write it in letters the font has, or add a glyph and write its code");
                for (int k = 0; k < len; ++k) pen += glyphs[text[p + size_t(k)]].width();
                // Together with the loop's ++p, this steps past the whole sequence.
                p += size_t(len) - 1;
                continue;
            }
            // CR, tab and bytes without a glyph are reported but still reach the width step below.
            // Only a NUL stops the line.
            if (c == '\r') {
                report.Add(where(l, p), "a CR (DOS line end) stays in the line and is drawn through the font's "
                                        "code 13; save the file with LF line ends");
            } else if (c == '\t') {
                report.Add(where(l, p), "a tab has no glyph and vanishes; use spaces");
            } else if (c == 0) {
                report.Add(where(l, p), "a NUL byte ends the line for the show: the rest of it vanishes; remove it");
                break;
            } else if (!glyphs[c].present()) {
                report.Add(where(l, p), Printable(c) + " has no glyph in the font and vanishes; " + ownCodes +
                                            ": use another character, or add a glyph for it");
            }
            pen += glyphs[c].width();
            // The first byte that takes the pen past 640 is reported, and only once per line. The
            // rest of the line, up to its end or a NUL, is added to give the full width.
            if (!wide && pen > kScreenWidth) {
                wide = true;
                int32_t total = pen;
                for (size_t q = p + 1; q < l.end && text[q] != '\n' && text[q] != 0; ++q) total += glyphs[text[q]].width();
                // Widths are given from column 1. Example: a total pen of 665 reports 664 pixels
                // against 639 and asks for 25 fewer.
                report.Add(where(l, p), "the line is " + std::to_string(total - kFirstColumn) +
                                            " pixels wide; the screen has " + std::to_string(kScreenWidth - kFirstColumn) +
                                            " from column 1, so from here it runs past the right edge and back in "
                                            "at the left; shorten it by " + std::to_string(total - kScreenWidth) +
                                            " pixels");
            }
        }
    }
    // Lines past 249 are reported once, at the first hidden one. When reading stopped at the
    // 500-line cap, the real count may be higher, hence "or more".
    if (int(lines.size()) > kShownLines) {
        const ShowLine& first = lines[kShownLines];
        report.Add(name + ":" + std::to_string(first.fileLine) + ":1",
                   "the show draws " + std::to_string(kShownLines) + " lines and this file gives " +
                       std::to_string(lines.size()) + (lines.size() >= size_t(kMaxLines) ? " or more" : "") +
                       ": from here on nothing is shown; shorten the text to " + std::to_string(kShownLines) +
                       " lines");
    }
}

void CheckModule(const fs::path& path, const CheckOptions& options, Report& report) {
    const std::string name = path.filename().string();
    std::vector<uint8_t> bytes;
    std::string error;
    // The module is read whole with a 64 MiB limit, and libopenmpt is given the bytes rather than
    // the path.
    if (!ReadWholeFile(path.string(), bytes, error, 64u << 20)) {
        report.Add(name, error + "; the show needs it for the music and to time the logos");
        return;
    }
    std::unique_ptr<openmpt::module> module;
    // Loader messages go into this stream and are never printed, so only the checks below report
    // anything.
    std::ostringstream quiet;  // libopenmpt's loader warnings
    try {
        // libopenmpt throws when it cannot load the bytes. That becomes one problem, and nothing
        // else is checked.
        module = std::make_unique<openmpt::module>(bytes, quiet);
    } catch (const std::exception& e) {
        report.Add(name, std::string("the sound system cannot load it (") + e.what() +
                             "); give an S3M module (or another format libopenmpt plays)");
        return;
    }
    const int orders = module->get_num_orders();
    // Fewer than six orders ends the check, because the order checks below read orders 0..5.
    if (orders < kLogoOrders + 1) {
        report.Add(name + ":order " + std::to_string(orders),
                   "the song has " + std::to_string(orders) + " order" + (orders == 1 ? "" : "s") +
                       "; the show needs at least 6: orders 0..4 carry the five logos, order 5 the title");
        return;
    }
    bool markers = false;
    // Each of orders 0..5 is checked before any return, so every bad order is reported in one run.
    // An order whose pattern index lies outside the module's patterns counts as a marker.
    for (int o = 0; o <= kLogoOrders; ++o) {
        const int pattern = module->get_order_pattern(o);
        if (pattern >= 0 && pattern < module->get_num_patterns()) continue;
        markers = true;
        report.Add(name + ":order " + std::to_string(o),
                   o < kLogoOrders ? "holds no pattern (a skip or end marker); orders 0..4 must each play a pattern"
                                   : "holds no pattern (a skip or end marker), but the title plays to order 5; put a "
                                     "pattern there");
    }
    if (markers) return;  // the path below would only tell the same again
    // Play it as the show will, following every jump, and follow the logos
    // and the title along.
    SongWalkOptions walk;
    walk.limitSeconds = options.musicLimitSeconds;
    // WalkSong plays the bytes up to the time limit. Findings flagged as problems count, and the
    // rest are printed as notes.
    for (const SongFinding& f : WalkSong(bytes, walk)) {
        const std::string where = name + ":order " + std::to_string(f.order) + " row " + std::to_string(f.row);
        if (f.problem) {
            report.Add(where, f.what);
        } else {
            report.Note(where, f.what);
        }
    }
}

void CheckArchive(const fs::path& path, std::array<Glyph, 256>& glyphs, bool& haveGlyphs, Report& report) {
    const std::string name = path.filename().string();
    std::vector<uint8_t> archive;
    std::string error;
    // Uses the same 16 MiB reading limit as list and extract.
    if (!ReadWholeFile(path.string(), archive, error, 16u << 20)) {
        report.Add(name, error + "; the show needs it for every picture and the font");
        return;
    }
    Picture fontSheet;
    for (int i = 0; i < resources::kArchiveEntries; ++i) {
        const std::string where = name + ":" + EntryFileStem(i);
        const EntryReport r = ExamineEntry(archive, i);
        // Any state but Ok, a wrong size included, is one problem for the entry, and the loader is
        // not run on it.
        if (r.state != EntryReport::State::Ok) {
            report.Add(where, r.problem + "; rebuild the archive with kestrel-pack build");
            continue;
        }
        const resources::ArchiveEntry& e = resources::kArchive[i];
        // The show's own loader reads the entry from the file on disk, between the entry's fixed
        // start and end offsets.
        const resources::PcxImage* image = resources::LoadPcx(path.string().c_str(), e.start, e.end);
        if (!image) {
            report.Add(where, "the show's loader refuses it; rebuild the archive with kestrel-pack build");
            continue;
        }
        Picture picture;
        picture.width = image->width;
        picture.height = image->height;
        picture.pixels.assign(image->pixels, image->pixels + size_t(image->width) * size_t(image->height));
        if (image->palette) {
            // Palette components are widened to 8 bits, as an extracted PNG shows them. A picture
            // without a palette gets a grey ramp before the colour checks.
            for (int c = 0; c < 768; ++c) picture.palette[size_t(c)] = host::Picture::To8Bit((*image->palette)[size_t(c)]);
        } else {
            picture.palette = GreyRamp();
        }
        // An entry lacking a palette is reported only when its table row says the show uses that
        // entry's palette.
        if (e.palette && !image->palette) {
            report.Add(where, "has no palette (PCX version " + std::to_string(image->version) +
                                  "), so the show shows it in the colours before it; rebuild it with kestrel-pack build");
        }
        for (const std::string& p : ColourProblems(i, picture)) report.Add(where, p);
        // Colour warnings become notes, so they are printed but not counted.
        for (const std::string& w : ColourWarnings(i, picture)) report.Note(where, "warning: " + w);
        // The font sheet is kept for the glyph-box checks after the loop. If its entry failed
        // above, it stays empty.
        if (i == kFontSheetEntry) fontSheet = std::move(picture);
    }
    resources::ResetResources();
    // The metrics text starts at a fixed offset. An archive that ends at or before that offset has
    // no text at all.
    if (archive.size() <= size_t(resources::kMetricsStart)) {
        report.Add(name + ":metrics", "the font metrics text is missing; rebuild the archive with kestrel-pack build");
        return;
    }
    const std::span<const uint8_t> text = std::span(archive).subspan(size_t(resources::kMetricsStart));
    const MetricsCheck metrics = CheckMetrics(text);
    // "line 7: what": the line goes with the place.
    auto add = [&](const std::string& problem) {
        const size_t colon = problem.find(": ");
        report.Add(name + ":metrics " + problem.substr(0, colon),
                   problem.substr(colon == std::string::npos ? 0 : colon + 2) + "; fix metrics.txt and rebuild");
    };
    for (const std::string& p : metrics.problems) add(p);
    for (const std::string& p : metrics.mistakes) add(p);
    for (const std::string& p : GlyphProblems(metrics, fontSheet)) add(p);
    // The glyphs are read even when problems were found above, so the text check still runs with
    // the boxes the metrics give.
    glyphs = ReadGlyphs(text);
    haveGlyphs = true;
}

}  // namespace

int Check(const std::string& dir, std::ostream& out, std::ostream& err, const CheckOptions& options) {
    const fs::path folder(dir);
    std::error_code ec;
    // Uses the error_code form, so a missing or unreadable path is reported as not a folder
    // instead of throwing.
    if (!fs::is_directory(folder, ec)) {
        err << "kestrel-pack: " << dir << " is not a folder\n";
        return kExitFailed;
    }
    Report report(out);
    std::array<Glyph, 256> glyphs{};
    bool haveGlyphs = false;
    // The archive goes first because it fills glyphs. The text check needs those glyphs and is
    // skipped when the archive or its metrics text could not be read.
    CheckArchive(folder / resources::kArchiveFile, glyphs, haveGlyphs, report);
    CheckModule(folder / "kestrel.s3m", options, report);
    if (haveGlyphs) CheckText(folder / "kestrel.inv", glyphs, report);
    // Success needs zero problems. Notes alone still pass, and the message then points to them.
    if (report.count() == 0) {
        out << dir << ": kestrel.dat, kestrel.s3m and kestrel.inv are fine: the show will show them as meant";
        if (report.notes() > 0) out << " (read the note" << (report.notes() == 1 ? "" : "s") << " above)";
        out << "\n";
        return kExitOk;
    }
    out << report.count() << " problem" << (report.count() == 1 ? "" : "s") << " found\n";
    return kExitFailed;
}

}  // namespace pack
