/*
 * Implements the list, extract, build and command dispatch of kestrel-pack around one fixed
 * layout: a table of entries at fixed start and end offsets, followed by the font metrics text
 * from a fixed offset to the end of the file. Run parses the arguments and hands off to exactly
 * one command, including Check. List and Extract read an archive and report on it or unpack its
 * entries through the show's own loader. Build reads one picture per entry, fits and encodes them
 * all together, and writes the archive only when nothing at all went wrong. Both writing commands
 * pass each target through ResolveWriteTarget before writing, and write through
 * WriteFileAtomically.
 */
#include "commands.h"

#include <cstdio>
#include <filesystem>
#include <iomanip>
#include <sstream>

#include "check.h"
#include "cli/cli.h"
#include "files.h"
#include "host/picture.h"
#include "metrics.h"
#include "pcx_codec.h"
#include "fit.h"
#include "host/image/png_writer.h"
#include "rules.h"
#include "resources/pcx.h"

namespace pack {

namespace fs = std::filesystem;

namespace {

// Besides its run-length data, each entry holds a 128-byte header and a 768-byte palette of 256
// colours with three components each.
constexpr int32_t kHeaderBytes = 128;
constexpr int32_t kPaletteBytes = 768;
// An archive is 400879 bytes and a few KB of metrics; anything near this is not one.
constexpr uint64_t kLargestArchive = 16u << 20;
// This is the reading limit for one .pcx source in build.
constexpr uint64_t kLargestPicture = 16u << 20;
constexpr const char* kMetricsFile = "metrics.txt";

// An entry's size comes from the table, not from what the archive holds. Example for DataRoom: an
// entry 10000 bytes long leaves 10000 - 128 - 768 = 9104 bytes for image data.
int32_t EntrySize(int index) { return resources::kArchive[index].end - resources::kArchive[index].start; }

// Bytes an entry has for run-length data once header and palette are in.
int32_t DataRoom(int index) { return EntrySize(index) - kHeaderBytes - kPaletteBytes; }

std::string Bytes(int64_t n) { return std::to_string(n) + (n == 1 ? " byte" : " bytes"); }

std::string Join(const fs::path& dir, const std::string& name) { return (dir / name).string(); }

// Shown at the top of the help when no command or an unknown command is given.
const char* kUsage =
    "Makes kestrel.dat, the intro's picture archive: ten 256-colour pictures at\n"
    "fixed places in the file, then the font metrics text. `kestrel-pack COMMAND\n"
    "--help` tells more about each command.";

const char* kListHelp =
    "For each of the ten entries: its PCX version, its size, the bytes of image\n"
    "data the show decodes, the bytes left free in the entry, and whether it ends\n"
    "with a palette; then how many glyphs the metrics text gives. A damaged entry\n"
    "is listed with what is wrong with it.\n"
    "\n"
    "Exit code 0 when the show can use everything, 1 when something is damaged or\n"
    "of a size the show cannot use.\n";

const char* kExtractHelp =
    "Writes each picture, decoded by the show's own loader, to DIR/NN-Name.png: a\n"
    "palette PNG with the show's colours (its 6-bit values widened to 8 bits); a\n"
    "picture without a palette gets a grey ramp. The metrics text goes to\n"
    "DIR/metrics.txt. DIR is made if it is not there. A damaged entry is skipped\n"
    "and reported (exit code 1); the others are still written. Without --force\n"
    "nothing is written when any of the eleven files exists.\n";

// Build's help is made from the entry table, with its sizes and rooms coming from the same
// SizeProblem and DataRoom that build itself uses.
std::string BuildHelp() {
    std::ostringstream s;
    s << "Makes the archive FILE from DIR, which holds one picture per entry, as\n"
         "NN-Name.png or NN-Name.pcx, and metrics.txt:\n"
         "\n"
         "  picture             size                            room for image data\n";
    for (int i = 0; i < resources::kArchiveEntries; ++i) {
        // Called with -1 x -1, SizeProblem returns text describing the size the entry needs. Build
        // puts the same kind of text after "the show needs".
        std::string size = SizeProblem(i, -1, -1);
        s << "  " << std::left << std::setw(20) << EntryFileStem(i) << std::setw(32) << size << std::right
          << std::setw(6) << DataRoom(i) << " bytes\n";
    }
    s << "  metrics.txt         one glyph a line: code left right top bottom\n"
         "\n"
         "A picture is any PNG (true colour, with alpha, grey, any palette) or an\n"
         "8-bit PCX. One that keeps to its entry's rules is taken as it is; any other\n"
         "is fitted to its entry's role, and build says what it did:\n"
         "  LogoPicture1..5  an intensity picture through a dark-to-bright ramp of its\n"
         "                   own colours (the ghosting adds and the melt averages indices)\n"
         "  TitlePicture     256 colours, quantised\n"
         "  WarpTexture      indices are levels of the warp ramp, the screen's 0..198;\n"
         "                   colours go to the nearest ramp colour, greys are levels\n"
         "  FontSheet        colours 199..215 of the screen's palette, 0 see-through\n"
         "  HeightMap        indices are heights; colours give their brightness\n"
         "  BottomLogo       colours 216..255, 0 see-through; its palette is the whole\n"
         "                   invitation screen's, and build writes it to all four\n"
         "See-through are transparent pixels and pixels in the screen's colour 0 (as\n"
         "an extracted picture shows it). The screen's colours 0..198 come from the\n"
         "band when it keeps to 216..255, else from WarpTexture, FontSheet or\n"
         "HeightMap given as a palette PNG. --strict refuses what would be fitted.\n"
         "Colours have 8 bits a component; the show keeps the top 6.\n"
         "\n"
         "Every picture is written as a run-length coded PCX with its palette at the\n"
         "entry's end. Flat areas cost little, noise and dithering a lot; a picture\n"
         "that needs more room than its entry has is refused with the bytes it is\n"
         "over. Nothing is written unless everything fits, and FILE is replaced in\n"
         "one step, never left half written.\n";
    return s.str();
}

// Produces one row of list's table after the number, name and start columns: version, size, data
// bytes, free bytes, then the palette column.
std::string Describe(const EntryReport& r, bool shown) {
    std::ostringstream s;
    s << std::setw(9) << r.version << "  " << std::left << std::setw(11)
      << (std::to_string(r.width) + " x " + std::to_string(r.height)) << std::right << std::setw(7) << r.dataBytes
      << std::setw(8) << r.freeBytes << "  ";
    if (!r.palette) {
        s << "no";
    } else {
        // ", not shown" marks a palette the show does not use for this entry. ", no 12 before it"
        // appears when r.marker is false, unless the entry is already called damaged.
        s << "yes" << (shown ? "" : ", not shown")
          << (r.marker || r.state == EntryReport::State::Damaged ? "" : ", no 12 before it");
    }
    return s.str();
}

}  // namespace

// Entry numbers are 1-based and two digits wide, so index 9 gives "10-" followed by the entry's
// name from the table. The stem names files for extract and build, and places for check.
std::string EntryFileStem(int index) {
    char number[16];
    std::snprintf(number, sizeof number, "%02d-", index + 1);
    return number + std::string(resources::kArchive[index].name);
}

int List(const std::string& file, std::ostream& out, std::ostream& err) {
    std::vector<uint8_t> archive;
    std::string error;
    // The read limit is 16 MiB. A larger or unreadable file is one error on err and exit code 1.
    if (!ReadWholeFile(file, archive, error, kLargestArchive)) {
        err << "kestrel-pack: " << error << "\n";
        return kExitFailed;
    }
    bool trouble = false;
    out << file << ": " << archive.size() << " bytes\n\n";
    // These column widths match those used for each row and in Describe, so headings line up with
    // values.
    out << " #  " << std::left << std::setw(13) << "Name" << std::right << std::setw(7) << "Start" << std::setw(9)
        << "Version" << "  " << std::left << std::setw(11) << "Size" << std::right << std::setw(7) << "Data"
        << std::setw(8) << "Free" << "  Palette\n";
    for (int i = 0; i < resources::kArchiveEntries; ++i) {
        const EntryReport r = ExamineEntry(archive, i);
        out << std::setw(2) << i + 1 << "  " << std::left << std::setw(13) << resources::kArchive[i].name
            << std::right << std::setw(7) << resources::kArchive[i].start;
        // A negative version means the entry could not be read as a picture at all, so only its
        // problem is printed.
        if (r.version < 0) {
            out << "  DAMAGED: " << r.problem << "\n";
        } else {
            out << Describe(r, resources::kArchive[i].palette) << "\n";
            if (r.state == EntryReport::State::Damaged) out << "    DAMAGED: " << r.problem << "\n";
            if (r.state == EntryReport::State::WrongSize) out << "    WRONG SIZE: " << r.problem << "\n";
        }
        // Any entry that is not Ok, a wrong size included, makes the exit code 1, while the
        // listing goes on to the end.
        trouble = trouble || r.state != EntryReport::State::Ok;
    }
    out << "\n";
    // A file shorter than the metrics offset has no text. A file that ends exactly there has empty
    // text, which is reported below as damaged.
    if (archive.size() < size_t(resources::kMetricsStart)) {
        out << "Metrics: DAMAGED: missing, the file ends before byte " << resources::kMetricsStart << "\n";
        return kExitFailed;
    }
    const std::span<const uint8_t> text = std::span(archive).subspan(size_t(resources::kMetricsStart));
    const MetricsCheck metrics = CheckMetrics(text);
    out << "Metrics: " << text.size() << " bytes from byte " << resources::kMetricsStart << ", " << metrics.glyphs
        << " glyphs\n";
    if (text.empty()) {
        out << "    DAMAGED: the metrics text is empty\n";
        trouble = true;
    } else {
        // The show reads on past a bad line (after printing an error), so
        // such lines are worth a word but do not make the archive unusable.
        for (const std::string& p : metrics.problems) out << "    the show will complain: " << p << "\n";
    }
    return trouble ? kExitFailed : kExitOk;
}

int Extract(const std::string& file, const std::string& dir, bool force, std::ostream& out, std::ostream& err) {
    std::vector<uint8_t> archive;
    std::string error;
    if (!ReadWholeFile(file, archive, error, kLargestArchive)) {
        err << "kestrel-pack: " << error << "\n";
        return kExitFailed;
    }
    const fs::path folder(dir);
    std::error_code ec;
    // A missing folder is fine because it is made later, but an existing file of that name is not.
    if (fs::exists(folder, ec) && !fs::is_directory(folder, ec)) {
        err << "kestrel-pack: " << dir << " is a file, not a folder\n";
        return kExitFailed;
    }
    std::vector<std::string> targets;
    // targets[i] is entry i's PNG and the last target is the metrics text, so the indices used
    // below line up with the entry table.
    for (int i = 0; i < resources::kArchiveEntries; ++i) targets.push_back(Join(folder, EntryFileStem(i) + ".png"));
    targets.push_back(Join(folder, kMetricsFile));
    if (!force) {
        std::vector<std::string> there;
        for (const std::string& t : targets) {
            // symlink_status makes a symbolic link count as present even when it points nowhere.
            // Any one existing target stops the whole run unless --force was given.
            if (fs::exists(fs::symlink_status(t, ec))) there.push_back(t);
        }
        if (!there.empty()) {
            err << "kestrel-pack: these files exist already, nothing written (--force replaces them):\n";
            for (const std::string& t : there) err << "  " << t << "\n";
            return kExitFailed;
        }
    }
    // Before anything is written: --force replaces files only.
    for (const std::string& t : targets) {
        std::string real;
        if (!ResolveWriteTarget(t, real, error)) {
            err << "kestrel-pack: " << error << "\n";
            return kExitFailed;
        }
    }
    // The folder is made only after every target passed, so a refused run leaves no new folder
    // behind.
    fs::create_directories(folder, ec);
    if (ec) {
        err << "kestrel-pack: cannot make the folder " << dir << ": " << ec.message() << "\n";
        return kExitFailed;
    }

    bool failed = false;
    for (int i = 0; i < resources::kArchiveEntries; ++i) {
        const resources::ArchiveEntry& e = resources::kArchive[i];
        const EntryReport r = ExamineEntry(archive, i);
        // Only a damaged entry is skipped. An entry of the wrong size is still extracted and noted
        // after it is written.
        if (r.state == EntryReport::State::Damaged) {
            err << "kestrel-pack: entry " << i + 1 << " (" << e.name << ") is damaged, not extracted: " << r.problem
                << "\n";
            failed = true;
            continue;
        }
        // The show's loader, so that the PNG shows what the show shows.
        const resources::PcxImage* image = resources::LoadPcx(file.c_str(), e.start, e.end);
        if (!image) {
            err << "kestrel-pack: entry " << i + 1 << " (" << e.name << "): the show's loader refused it\n";
            failed = true;
            continue;
        }
        Picture picture;
        picture.width = image->width;
        picture.height = image->height;
        picture.pixels.assign(image->pixels, image->pixels + size_t(image->width) * size_t(image->height));
        if (image->palette) {
            for (int c = 0; c < 768; ++c) picture.palette[c] = host::Picture::To8Bit((*image->palette)[c]);
        } else {
            picture.palette = GreyRamp();
        }
        std::vector<uint8_t> png;
        // Each failure is reported and the loop moves on, so the other pictures are still written
        // and the exit code becomes 1.
        if (!host::EncodePalettePng(picture.width, picture.height, picture.pixels.data(), picture.palette.data(), png, error)) {
            err << "kestrel-pack: " << targets[i] << ": " << error << "\n";
            failed = true;
            continue;
        }
        if (!WriteFileAtomically(targets[i], png, error)) {  // the message names the file
            err << "kestrel-pack: " << error << "\n";
            failed = true;
            continue;
        }
        out << targets[i] << "  " << picture.width << " x " << picture.height
            << (image->palette ? "" : ", grey ramp palette") << "\n";
        if (r.state == EntryReport::State::WrongSize) {
            err << "kestrel-pack: note: entry " << i + 1 << " (" << e.name << ") is " << r.width << " x " << r.height
                << "; " << r.problem << "\n";
        }
    }
    // Called once after all loads, as the check command does after its own loads.
    resources::ResetResources();

    // The pictures may already be written by now, but a missing metrics text still makes the run
    // fail.
    if (archive.size() < size_t(resources::kMetricsStart)) {
        err << "kestrel-pack: the metrics text is missing: the file ends before byte " << resources::kMetricsStart
            << "\n";
        return kExitFailed;
    }
    const std::span<const uint8_t> text = std::span(archive).subspan(size_t(resources::kMetricsStart));
    // The metrics bytes are written as they are, even when empty. An empty text is reported
    // afterwards and gives exit code 1.
    if (!WriteFileAtomically(targets.back(), text, error)) {
        err << "kestrel-pack: " << error << "\n";
        return kExitFailed;
    }
    out << targets.back() << "  " << CheckMetrics(text).glyphs << " glyphs\n";
    if (text.empty()) {
        err << "kestrel-pack: the metrics text is empty\n";
        failed = true;
    }
    return failed ? kExitFailed : kExitOk;
}

int Build(const std::string& dir, const std::string& file, bool force, bool strict, std::ostream& out,
          std::ostream& err) {
    const fs::path folder(dir);
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) {
        err << "kestrel-pack: " << dir << " is not a folder\n";
        return kExitFailed;
    }
    // The archive name must not be an existing folder.
    if (fs::is_directory(file, ec)) {
        err << "kestrel-pack: " << file << " is a folder; give the archive's file name\n";
        return kExitFailed;
    }
    // symlink_status makes an existing link count as an existing file, so --force is needed to
    // replace it.
    if (!force && fs::exists(fs::symlink_status(file, ec))) {
        err << "kestrel-pack: " << file << " exists already; --force replaces it\n";
        return kExitFailed;
    }
    // The target is resolved before any picture is read, so an unusable target fails before any
    // work is done.
    if (std::string real, error; !ResolveWriteTarget(file, real, error)) {
        err << "kestrel-pack: " << error << "\n";
        return kExitFailed;
    }

    std::vector<std::string> problems;
    std::vector<std::string> warnings;
    Picture fontSheet;
    // The archive starts as kMetricsStart zero bytes. Each encoded entry is copied to its fixed
    // start, so any bytes between entries stay zero, and the metrics text is appended at the end.
    std::vector<uint8_t> archive(size_t(resources::kMetricsStart), 0);
    std::ostringstream report;
    std::array<Source, 10> sources;
    std::array<std::string, 10> names;
    bool readAll = true;
    for (int i = 0; i < resources::kArchiveEntries; ++i) {
        const std::string stem = EntryFileStem(i);
        const std::string png = Join(folder, stem + ".png");
        const std::string pcx = Join(folder, stem + ".pcx");
        const bool hasPng = fs::exists(png, ec);
        const bool hasPcx = fs::exists(pcx, ec);
        // Exactly one of NN-Name.png and NN-Name.pcx must exist. Both or neither is a problem for
        // that entry and stops the fitting, but the remaining entries are still read so every
        // missing file is named.
        if (hasPng == hasPcx) {
            problems.push_back(hasPng ? "both " + stem + ".png and " + stem + ".pcx are there; keep one"
                                      : stem + ".png (or .pcx) is missing");
            readAll = false;
            continue;
        }
        names[size_t(i)] = stem + (hasPng ? ".png" : ".pcx");
        // Both formats use the same size test. An empty string means the size is right, and any
        // other text says what the show needs.
        auto sizeProblem = [i](int32_t w, int32_t h) { return SizeProblem(i, w, h); };
        std::string error, note;
        bool ok;
        if (hasPng) {
            ok = host::ReadPng(png, sources[size_t(i)], error, sizeProblem);
        } else {
            std::vector<uint8_t> bytes;
            Picture picture;
            // A PCX is read with a 16 MiB limit, decoded, then checked with the same size rule
            // that ReadPng is given.
            ok = ReadWholeFile(pcx, bytes, error, kLargestPicture) && DecodePcxFile(bytes, picture, error, note);
            if (ok && !sizeProblem(picture.width, picture.height).empty()) {
                error = "is " + std::to_string(picture.width) + " x " + std::to_string(picture.height) +
                        ", the show needs " + sizeProblem(picture.width, picture.height);
                ok = false;
            }
            if (ok) sources[size_t(i)] = FromPicture(picture);
        }
        if (!ok) {
            problems.push_back(names[size_t(i)] + ": " + error);
            readAll = false;
        }
    }
    // FitAll gets all the sources together, so it runs only when every one of them was read.
    if (readAll) {
        const std::array<Fitted, 10> fitted = FitAll(sources, strict, problems);
        // The loop stops at the next entry once any problem exists, including problems from
        // FitAll. This way encoding is never tried after a failure, and at most one entry's colour
        // or fit problems come from this loop.
        for (int i = 0; i < resources::kArchiveEntries && problems.empty(); ++i) {
            const Picture& picture = fitted[size_t(i)].picture;
            const std::string& name = names[size_t(i)];
            for (const std::string& p : ColourProblems(i, picture)) problems.push_back(name + ": " + p);
            for (const std::string& w : ColourWarnings(i, picture)) warnings.push_back(name + ": " + w);
            if (i == kFontSheetEntry) fontSheet = picture;
            std::vector<uint8_t> entry;
            int64_t overBy = 0;
            // On overflow, overBy is how many bytes the data exceeds DataRoom. Example: a room of
            // 9104 and an overBy of 300 report "300 bytes over; its image data takes 9404 bytes,
            // the entry has room for 9104".
            if (!EncodeEntry(picture, EntrySize(i), entry, overBy)) {
                problems.push_back(name + ": does not fit entry " + std::to_string(i + 1) + " (" +
                                   resources::kArchive[i].name + "): " + Bytes(overBy) +
                                   " over; its image data takes " + std::to_string(DataRoom(i) + overBy) +
                                   " bytes, the entry has room for " + std::to_string(DataRoom(i)) +
                                   (fitted[size_t(i)].note.empty() ? "" : " (" + fitted[size_t(i)].note + ")"));
                continue;
            }
            std::copy(entry.begin(), entry.end(), archive.begin() + resources::kArchive[i].start);
            // The placed entry is examined back out of the archive, so the report shows its data
            // and free bytes as list would.
            const EntryReport r = ExamineEntry(archive, i);
            const std::string& note = fitted[size_t(i)].note;
            report << "  " << std::left << std::setw(20) << name << std::right << std::setw(4) << picture.width
                   << " x " << std::left << std::setw(4) << picture.height << std::right << std::setw(8)
                   << r.dataBytes << " bytes of data, " << std::setw(6) << r.freeBytes << " free"
                   << (note.empty() ? "" : "  (" + note + ")") << "\n";
        }
    }

    std::vector<uint8_t> text;
    std::string error;
    // metrics.txt is read with a 1 MiB limit. Its problems, its mistakes and its glyph-box
    // problems all block writing.
    if (!ReadWholeFile(Join(folder, kMetricsFile), text, error, 1u << 20)) {
        problems.push_back(error);
    } else {
        const MetricsCheck metrics = CheckMetrics(text);
        std::vector<std::string> found = metrics.problems;
        found.insert(found.end(), metrics.mistakes.begin(), metrics.mistakes.end());
        // The sheet's cells are checked once it is there to look at.
        if (!fontSheet.pixels.empty()) {
            const std::vector<std::string> glyphs = GlyphProblems(metrics, fontSheet);
            found.insert(found.end(), glyphs.begin(), glyphs.end());
        }
        for (const std::string& p : found) problems.push_back(std::string(kMetricsFile) + " " + p);
        // The report line for metrics.txt appears only when no metrics problem was found.
        if (found.empty()) {
            report << "  " << std::left << std::setw(20) << kMetricsFile << std::right << std::setw(4) << metrics.glyphs
                   << " glyphs\n";
        }
    }

    // Warnings are printed whether or not the build succeeds, and they never stop it.
    for (const std::string& w : warnings) err << "kestrel-pack: warning: " << w << "\n";
    if (!problems.empty()) {
        for (const std::string& p : problems) err << "kestrel-pack: " << p << "\n";
        // Say so plainly: the next step is usually check, which would look
        // at the old archive and could call it fine.
        err << "kestrel-pack: nothing written"
            << (fs::exists(file, ec) ? ": " + file + " is the old archive, left as it was, without these changes"
                                     : "")
            << "\n";
        return kExitFailed;
    }
    // The metrics text goes straight after the fixed region, making the file kMetricsStart bytes
    // plus the text.
    archive.insert(archive.end(), text.begin(), text.end());
    // The file is written in one step. The report of what went into it is printed only after the
    // write succeeded.
    if (!WriteFileAtomically(file, archive, error)) {
        err << "kestrel-pack: " << error << "\n";
        return kExitFailed;
    }
    out << report.str() << "wrote " << file << ", " << archive.size() << " bytes\n";
    return kExitOk;
}

int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    CLI::App app(kUsage);
    cli::Setup(app, "kestrel-pack");
    app.require_subcommand(1);

    // One file variable and one dir variable serve every command, since exactly one subcommand is
    // parsed per run.
    std::string file, dir;
    bool force = false;

    CLI::App* list = cli::Command(app, "list", "what each entry holds and how many bytes it has to spare");
    list->footer(kListHelp);
    list->add_option("FILE", file, "the archive")->required();

    CLI::App* extract = cli::Command(app, "extract", "the pictures to DIR/NN-Name.png, the metrics to DIR/metrics.txt");
    extract->footer(kExtractHelp);
    extract->add_option("FILE", file, "the archive")->required();
    extract->add_option("DIR", dir, "the folder to write to (made if it is not there)")->required();
    extract->add_flag("-f,--force", force, "replace files that are already there");

    CLI::App* build = cli::Command(app, "build", "an archive from DIR/NN-Name.png (or .pcx) and DIR/metrics.txt");
    build->footer(BuildHelp());
    build->add_option("DIR", dir, "the folder with the pictures and metrics.txt")->required();
    build->add_option("FILE", file, "the archive to write")->required();
    build->add_flag("-f,--force", force, "replace FILE if it exists");
    bool strict = false;
    build->add_flag("--strict", strict, "refuse a picture that does not keep to its entry's rules instead of fitting it");

    CLI::App* check = cli::Command(app, "check", "whether the show will show the files of DIR as meant");
    check->footer(
        "Checks kestrel.dat, kestrel.s3m and kestrel.inv in DIR (default: the current\n"
        "folder) as the show will use them: the pictures' sizes and colours, each line\n"
        "of the font metrics against the font sheet, every line of the text against the\n"
        "font and the screen, and the module played as the show plays it (looped, every\n"
        "jump followed) until the title gives way to the invitation: each logo needs\n"
        "row 32 of its order and then the next order, the title order 5. Each problem\n"
        "is printed as FILE:LINE:COLUMN: what is wrong, and what to do (the module as\n"
        "kestrel.s3m:order N row R). Notes and warnings do not count as problems.\n"
        "\n"
        "Exit code 0 when the show will show the files as meant, 1 otherwise.");
    // Only check has a default folder, the current one, so its DIR may be left out.
    std::string checkDir = ".";
    check->add_option("DIR", checkDir, "the folder with the show's files");

    const auto commands = app.get_subcommands([](const CLI::App*) { return true; });
    const bool known = !args.empty() && std::any_of(commands.begin(), commands.end(),
                                                    [&](const CLI::App* c) { return c->get_name() == args[0]; });
    // A first word that is neither an option nor a command name gets this message with the full
    // help. Words starting with '-', such as --help, are left to the parser.
    if (!args.empty() && !args[0].starts_with("-") && !known) {
        err << "kestrel-pack: unknown command '" << args[0] << "'\n\n" << app.help();
        return cli::kExitUsage;
    }
    // Parse returns a value when the run ends there, as with help or a parse error, and that value
    // is the exit code.
    if (const std::optional<int> end = cli::Parse(app, args, out, err)) return *end;
    // Check runs with default CheckOptions, so its music limit is the default of 6 * 3600 seconds.
    if (check->parsed()) return Check(checkDir, out, err);
    if (list->parsed()) return List(file, out, err);
    if (extract->parsed()) return Extract(file, dir, force, out, err);
    // With exactly one subcommand required, build is the only one left when none of the others was
    // parsed.
    return Build(dir, file, force, strict, out, err);
}

}  // namespace pack
