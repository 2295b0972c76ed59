// kestrel-art OUTDIR [--fonts DIR] [--text FILE] [--preview DIR]
//
// Writes OUTDIR/NN-Name.png for the ten archive entries, OUTDIR/metrics.txt
// and OUTDIR/kestrel.inv; kestrel-pack then builds kestrel.dat from them.
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>

#include "art/art.h"
#include "art/png_io.h"
#include "art/preview.h"

namespace {

void WriteText(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
    out.flush();
    if (!out) throw std::runtime_error("cannot write " + path);
}

int Usage() {
    std::fprintf(stderr,
                 "usage: kestrel-art OUTDIR [--fonts DIR] [--text FILE] [--preview DIR]\n"
                 "  writes OUTDIR/NN-Name.png (the ten pictures of kestrel.dat), OUTDIR/metrics.txt\n"
                 "  and OUTDIR/kestrel.inv; --preview also renders how they look in the show\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    art::Sources sources = art::DefaultSources();
    std::string out, preview;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--fonts" && hasValue) sources.fontDir = argv[++i];
        else if (arg == "--text" && hasValue) sources.invitationText = argv[++i];
        else if (arg == "--preview" && hasValue) preview = argv[++i];
        else if (arg == "--help" || arg == "-h" || !out.empty() || arg.rfind("--", 0) == 0) return Usage();
        else out = arg;
    }
    if (out.empty()) return Usage();
    try {
        const art::Artwork a = art::MakeArtwork(sources);
        std::filesystem::create_directories(out);
        if (!preview.empty()) std::filesystem::create_directories(preview);
        for (int i = 0; i < art::kEntryCount; ++i) {
            const art::EntryLayout& e = art::kEntries[size_t(i)];
            char name[64];
            std::snprintf(name, sizeof name, "/%02d-%s.png", i + 1, e.name);
            art::WriteIndexedPng(out + name, a.pictures[size_t(i)]);
            const size_t used = art::RleSize(a.pictures[size_t(i)].pixels, e.width);
            std::printf("%2d %-13s %6zu of %6d data bytes (%3zu%%)\n", i + 1, e.name, used, art::DataBudget(e),
                        used * 100 / size_t(art::DataBudget(e)));
        }
        WriteText(out + "/metrics.txt", a.metrics);
        WriteText(out + "/kestrel.inv", a.invitation);
        if (!preview.empty()) art::WritePreviews(a, preview);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kestrel-art: %s\n", e.what());
        return 1;
    }
    return 0;
}
