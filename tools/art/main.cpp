// kestrel-art [--force] OUTDIR [--fonts DIR] [--text FILE] [--preview DIR]
//
// Writes OUTDIR/NN-Name.png for the ten archive entries, OUTDIR/metrics.txt
// and OUTDIR/kestrel.inv; kestrel-pack then builds kestrel.dat from them.
#include <cstdio>
#include <exception>
#include <filesystem>
#include <iostream>
#include <string>

#include "art/art.h"
#include "art/preview.h"
#include "cli/cli.h"
#include "pack/files.h"

namespace {

namespace fs = std::filesystem;

// Throws with the writer's message when the write fails, so main's catch reports it like any other
// error.
void WriteText(const std::string& path, const std::string& text) {
    std::string error;
    // The string's bytes are passed as they are, with no terminator added.
    if (!pack::WriteFileAtomically(path, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()), error))
        throw std::runtime_error(error);
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app(
        "Draws the ten pictures of kestrel.dat, makes the invitation font and its\n"
        "metrics, and lays out the invitation text: OUTDIR/01-LogoPicture1.png ...\n"
        "OUTDIR/10-BottomLogo.png, OUTDIR/metrics.txt and OUTDIR/kestrel.inv.\n"
        "kestrel-pack build then makes the archive from them.");
    cli::Setup(app, "kestrel-art");
    // Defaults are filled in first so that --fonts and --text replace them only when given, and
    // the help can show them.
    art::Sources sources = art::DefaultSources();
    std::string out, preview;
    bool force = false;
    app.add_option("OUTDIR", out, "the folder to write to (made if it is not there)")->required();
    app.add_option("--fonts", sources.fontDir, "where the DejaVu fonts are")->capture_default_str();
    app.add_option("--text", sources.invitationText, "the invitation text to lay out")->capture_default_str();
    app.add_option("--preview", preview, "also render how the pictures look in the show, into this folder");
    app.add_flag("-f,--force", force, "replace files that are already there");
    // A value here means parsing has ended the run (help shown or bad arguments), and it is the
    // exit code.
    if (const std::optional<int> end = cli::Parse(app, {argv + 1, argv + argc}, std::cout, std::cerr)) return *end;

    // The first kEntryCount paths are the pictures in entry order, then metrics.txt, then
    // kestrel.inv; the writes below index this list by that order. Entry 1 named LogoPicture1
    // gives OUTDIR/01-LogoPicture1.png.
    std::vector<std::string> targets;
    for (int i = 0; i < art::kEntryCount; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "%02d-%s.png", i + 1, art::kEntries[size_t(i)].name);
        targets.push_back((fs::path(out) / name).string());
    }
    targets.push_back((fs::path(out) / "metrics.txt").string());
    targets.push_back((fs::path(out) / "kestrel.inv").string());
    std::error_code ec;
    if (!force) {
        std::vector<std::string> there;
        for (const std::string& t : targets)
            if (fs::exists(fs::symlink_status(t, ec))) there.push_back(t);
        // A preview folder only blocks the run when it already holds something.
        if (!preview.empty() && fs::is_directory(preview, ec) && !fs::is_empty(preview, ec)) there.push_back(preview + "/");
        // Every clash is listed before exiting, and nothing has been written at this point.
        if (!there.empty()) {
            std::cerr << "kestrel-art: these are there already, nothing written (--force replaces them):\n";
            for (const std::string& t : there) std::cerr << "  " << t << "\n";
            return 1;
        }
    }
    try {
        // All the artwork is made before any folder is created, so a failure while drawing leaves
        // the disk as it was.
        const art::Artwork a = art::MakeArtwork(sources);
        fs::create_directories(out);
        if (!preview.empty()) fs::create_directories(preview);
        for (int i = 0; i < art::kEntryCount; ++i) {
            const art::EntryLayout& e = art::kEntries[size_t(i)];
            art::WriteIndexedPng(targets[size_t(i)], a.pictures[size_t(i)]);
            const size_t used = art::RleSize(a.pictures[size_t(i)].pixels, e.width);
            // Shows how full each entry is: for an entry spanning 20,000 bytes the budget is
            // 20,000 - 897 = 19,103, and 9,551 bytes used prints as 49%.
            std::printf("%2d %-13s %6zu of %6d data bytes (%3zu%%)\n", i + 1, e.name, used, art::DataBudget(e),
                        used * 100 / size_t(art::DataBudget(e)));
        }
        WriteText(targets[size_t(art::kEntryCount)], a.metrics);
        WriteText(targets[size_t(art::kEntryCount) + 1], a.invitation);
        if (!preview.empty()) art::WritePreviews(a, preview);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kestrel-art: %s\n", e.what());
        return 1;
    }
    return 0;
}
