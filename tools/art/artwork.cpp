/*
 * Builds every generated asset from the sources, then checks the whole set and throws
 * std::runtime_error at the first rule that fails. MakeArtwork calls each maker once, moves the
 * font sheet into entry 8 and keeps its glyph table and metrics, and lays out the invitation with
 * that table. Checks run only after everything is built: each picture's size and run-length data
 * against its entry's budget, logo palettes rising with index, entries 7..10 sharing the
 * invitation palette, font and band pixels avoiding warp colours, and the invitation's line count.
 */
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "art/art.h"

#ifndef KESTREL_SOURCE_DIR
// Without a build definition the assets are looked for relative to the working directory.
#define KESTREL_SOURCE_DIR "."
#endif

namespace art {

namespace {

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void Require(bool ok, const std::string& what) {
    if (!ok) throw std::runtime_error(what);
}

void CheckPicture(int entry, const Picture& p) {
    const EntryLayout& e = kEntries[size_t(entry)];
    // Names in messages are 1-based: entry 0 reports as "1 " plus its name.
    const std::string name = std::to_string(entry + 1) + " " + e.name;
    Require(p.width == e.width && p.height == e.height && p.pixels.size() == size_t(e.width) * e.height,
            name + ": wrong size");
    // RleSize encodes with the picture's own width as row length; the result must not exceed the
    // entry's DataBudget.
    const size_t used = RleSize(p.pixels, p.width);
    Require(used <= size_t(DataBudget(e)), name + ": " + std::to_string(used) + " bytes of run-length data, " +
                                               std::to_string(DataBudget(e)) + " fit");
}

}  // namespace

Sources DefaultSources() {
    return {"/usr/share/fonts/truetype/dejavu", std::string(KESTREL_SOURCE_DIR) + "/assets/text/invitation.txt"};
}

Artwork MakeArtwork(const Sources& s) {
    Artwork a;
    // Built first so its sheet can be moved into the array while its glyph table stays for the
    // layout below.
    FontBuild font = MakeFont(s);
    a.pictures = {MakeLogoName(s),  MakeLogoBird(s),   MakeLogoInvitation(s), MakeLogoDate(s), MakeLogoClosing(s),
                  MakeTitle(s),     MakeWarpTexture(), std::move(font.sheet), MakeHeightMap(), MakeBottomLogo(s)};
    a.font = font.glyphs;
    a.metrics = std::move(font.metrics);
    // Needs a.font, so it must follow the assignment above.
    a.invitation = LayOutInvitation(ReadText(s.invitationText), a.font);

    for (int i = 0; i < kEntryCount; ++i) CheckPicture(i, a.pictures[size_t(i)]);
    // The logos are summed and averaged by index, so brightness must follow the index.
    for (int i = 0; i < 5; ++i)
        Require(RisesWithIndex(a.pictures[size_t(i)].palette, 0, 255),
                "logo " + std::to_string(i + 1) + ": the palette's brightness falls somewhere");
    // The rising check covers only the warp indices 0..198; entries 7..10 must match the whole
    // palette exactly.
    const Palette shared = InvitationPalette();
    Require(RisesWithIndex(shared, 0, kWarpColours - 1), "the warp ramp's brightness falls somewhere");
    for (int i = 6; i < 10; ++i) Require(a.pictures[size_t(i)].palette == shared, "entries 7..10 share one palette");
    // The font and the band stay off the warp's colours (0 is see-through).
    for (int i : {7, 9})
        for (uint8_t v : a.pictures[size_t(i)].pixels)
            Require(v == 0 || v >= kWarpColours, std::string(kEntries[size_t(i)].name) + ": a warp colour");

    size_t lines = 0;
    // Counts newline characters, so a last line without one is not counted.
    for (char c : a.invitation) lines += c == '\n';
    Require(lines >= 30 && lines <= 240, "invitation: " + std::to_string(lines) + " lines, 30..240 wanted");
    return a;
}

}  // namespace art
