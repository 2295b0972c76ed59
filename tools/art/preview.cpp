/*
 * Renders preview images by running the show's own effect code on the artwork and writes them as
 * RGB PNGs, alongside the PNG writers and index-to-RGB conversion used for the archive pictures.
 * WritePreviews makes a sheet and a double-size image for each logo, three brightness versions of
 * the title, and the invitation screens. InvitationScreens prepares the warp pictures and table,
 * then draws the text canvas through the font globals in resources, which it points at the
 * artwork's sheet and metrics only while drawing. Every writer encodes in memory and then saves
 * the bytes in one call.
 */
#include "art/preview.h"

#include <cmath>
#include <cstdint>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/image/png_writer.h"
#include "pack/files.h"
#include "effects/invitation.h"
#include "effects/logo.h"
#include "effects/warp.h"
#include "resources/font.h"

namespace art {

namespace {

// Pastes an RGB block into a larger RGB image.
void Blit(std::vector<uint8_t>& dst, int dstW, int x, int y, const std::vector<uint8_t>& src, int srcW, int srcH) {
    // No bounds are checked; the block must fit inside dst at (x, y).
    for (int r = 0; r < srcH; ++r)
        for (int c = 0; c < srcW * 3; ++c) dst[(size_t(y + r) * dstW + x) * 3 + c] = src[size_t(r) * srcW * 3 + c];
}

// Four quarter-index copies at the displacements of a first wobble frame,
// with the show's own layer.
std::vector<uint8_t> Wobble(const Picture& p, const int dx[4], const int dy[4]) {
    // Starts from a black 320 x 200 frame; each of the four layer calls adds the picture at its
    // own displacement.
    std::vector<uint8_t> f(64000, 0);
    for (int j = 0; j < 4; ++j) effects::AddLogoLayer(dx[j], dy[j], f.data(), p.pixels.data());
    return f;
}

void Smear(std::vector<uint8_t>& frame, int times) {
    // Two ping-pong buffers, 16 zero bytes longer than the frame; after each pass the swap leaves
    // the newest result in src.
    std::vector<uint8_t> src(64016, 0), dst;
    std::copy(frame.begin(), frame.end(), src.begin());
    dst = src;
    for (int t = 0; t < times; ++t) {
        effects::SmearFrame(src.data(), dst.data());
        std::swap(src, dst);
    }
    std::copy(src.begin(), src.begin() + 64000, frame.begin());
}

void LogoSheet(const Picture& p, int index, const std::string& dir) {
    constexpr int W = 320, H = 200;
    // A 960 x 400 sheet: the top row shows the logo at brightness offsets -6, 0 and 5, the bottom
    // row a wobble frame at -4, then the settled logo after 12 and after 72 smear passes.
    std::vector<uint8_t> out(size_t(3 * W) * 2 * H * 3, 0);
    const int offsets[3] = {-6, 0, 5};
    for (int i = 0; i < 3; ++i) Blit(out, 3 * W, i * W, 0, ToRgb(p.pixels, Shifted(p.palette, offsets[i])), W, H);
    // Rows are picked by the logo's index 0..4; row 3 is all zeros, so logo 4's wobble frame is
    // the settled logo.
    static const int kDx[5][4] = {{8, 2, -8, -6}, {8, 2, -8, -6}, {5, 1, -5, -4}, {0, 0, 0, 0}, {2, 0, -2, -2}};
    static const int kDy[5][4] = {{0, 0, 0, 0}, {0, 8, 5, -6}, {0, 0, 0, 0}, {0, 12, 7, -10}, {0, 2, 1, -2}};
    std::vector<uint8_t> wob = Wobble(p, kDx[index], kDy[index]);
    Blit(out, 3 * W, 0, H, ToRgb(wob, Shifted(p.palette, -4)), W, H);
    std::vector<uint8_t> still = Wobble(p, kDx[3], kDx[3]);  // all four in place: the settled logo
    Smear(still, 12);
    Blit(out, 3 * W, W, H, ToRgb(still, p.palette), W, H);
    // Smears the already smeared frame, so this panel has 12 + 60 passes.
    Smear(still, 60);
    Blit(out, 3 * W, 2 * W, H, ToRgb(still, p.palette), W, H);
    WriteRgbPng(dir + "/logo" + std::to_string(index + 1) + "-in-use.png", 3 * W, 2 * H, out);
    const std::vector<uint8_t> rgb = ToRgb(p.pixels, p.palette);
    std::vector<uint8_t> big(size_t(4 * W) * H * 3);
    // Nearest-neighbour doubling: source pixel (x / 2, y / 2) fills each 2 x 2 block.
    for (int y = 0; y < 2 * H; ++y)
        for (int x = 0; x < 2 * W; ++x)
            for (int c = 0; c < 3; ++c) big[(size_t(y) * 2 * W + x) * 3 + c] = rgb[(size_t(y / 2) * W + x / 2) * 3 + c];
    WriteRgbPng(dir + "/logo" + std::to_string(index + 1) + "-x2.png", 2 * W, 2 * H, big);
}

// A screen of the invitation drawn by the show's own composition.
std::vector<uint8_t> Screen(const Artwork& a, const std::vector<uint16_t>& table, const std::vector<uint8_t>& tex,
                            const std::vector<uint8_t>& height, uint32_t offset, const std::vector<uint8_t>& canvas,
                            int position) {
    std::vector<uint8_t> frame(640 * 480, 0);
    const effects::WarpLayout layout = effects::MakeWarpLayout(table.data(), height.data(), tex.data(), tex.size());
    // The canvas pointer is moved on by position rows of 640 bytes, which picks the stretch of
    // text on screen; picture 9 supplies the band.
    const effects::InvitationLayers layers{table.data(), tex.data(), height.data(), &layout,
                                           canvas.data() + size_t(position) * 640, a.pictures[9].pixels.data()};
    effects::ComposeInvitationFrame(offset, layers, frame.data());
    return frame;
}

void InvitationScreens(const Artwork& a, const std::string& dir) {
    // 205 rows of 320 is 65,600 bytes, with three zero bytes after the texture; the height map
    // takes the first 64,000 bytes of picture 8.
    std::vector<uint8_t> tex(65600 + 3, 0), height(64000);
    const Picture& t = a.pictures[6];
    std::copy(t.pixels.begin(), t.pixels.end(), tex.begin());
    std::copy(a.pictures[8].pixels.begin(), a.pictures[8].pixels.begin() + 64000, height.begin());
    // Both buffers are changed in place, and the table is built from the prepared height map.
    effects::PrepareWarpPictures(height.data(), tex.data(), t.pixels.size());
    std::vector<uint16_t> table(64000);
    effects::BuildWarpTable(table.data(), height.data());

    // The text canvas as the show draws it, with the show's own text drawing.
    std::vector<uint8_t> canvas(resources::kCanvasBytes, 0);
    const Picture& sheet = a.pictures[7];
    resources::PcxImage sheetImage;
    sheetImage.width = 640;
    sheetImage.height = 480;
    sheetImage.pixels = const_cast<uint8_t*>(sheet.pixels.data());
    // The text drawing reads the font globals, so they are reset, loaded with each present glyph's
    // box and pointed at a view of picture 7; the sheet pointer is cleared after drawing because
    // sheetImage is local.
    resources::ResetFont();
    for (int c = 0; c < 256; ++c)
        if (a.font[size_t(c)].present)
            resources::FontMetrics[c] = {a.font[size_t(c)].left, a.font[size_t(c)].right, a.font[size_t(c)].top,
                                         a.font[size_t(c)].bottom};
    resources::FontSheet = &sheetImage;
    std::istringstream in(a.invitation);
    std::string line;
    // Line j goes to canvas row 20 * j + 20, for at most 250 lines.
    for (int j = 0; std::getline(in, line) && j < 250; ++j) resources::DrawTextLine(line.c_str(), 1, 20 * j + 20, canvas.data());
    resources::FontSheet = nullptr;
    const Palette& pal = a.pictures[9].palette;
    // Three scroll positions; the warp offsets are i * 19,200 modulo 64,000, that is 0, 19,200 and
    // 38,400.
    const int positions[3] = {0, 340, 1360};
    for (int i = 0; i < 3; ++i) {
        const std::vector<uint8_t> f = Screen(a, table, tex, height, uint32_t(i * 20 * 960 % 64000), canvas, positions[i]);
        WriteRgbPng(dir + "/invitation-screen" + std::to_string(i + 1) + ".png", 640, 480, ToRgb(f, pal));
    }
    {
        // The background alone.
        const std::vector<uint8_t> none(640 * 5000, 0);
        // A copy with a blank band and an empty canvas, so only the warp shows, at offset 6,720.
        Artwork bare = a;
        std::fill(bare.pictures[9].pixels.begin(), bare.pictures[9].pixels.end(), 0);
        const std::vector<uint8_t> f = Screen(bare, table, tex, height, 7 * 960, none, 0);
        WriteRgbPng(dir + "/warp-alone.png", 640, 480, ToRgb(f, pal));
    }
    // The ramp, the font sheet and the band on their own.
    std::vector<uint8_t> ramp(256 * 32);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 256; ++x) ramp[size_t(y) * 256 + x] = uint8_t(x);
    WriteRgbPng(dir + "/invitation-palette.png", 256, 32, ToRgb(ramp, pal));
    WriteRgbPng(dir + "/font-sheet.png", 640, 480, ToRgb(sheet.pixels, pal));
    {
        // The top of the sheet, four times as large, over a mid-ramp colour.
        std::vector<uint8_t> zoom(640 * 256);
        for (int y = 0; y < 256; ++y)
            for (int x = 0; x < 640; ++x) {
                const uint8_t c = sheet.pixels[size_t(y / 4) * 640 + x / 4];
                // Shows the top 64 rows and first 160 columns of the sheet four times as large;
                // empty pixels get 100, 130, 160 or 190 by quarter of the width, so glyph edges
                // can be seen against several ramp colours.
                zoom[size_t(y) * 640 + x] = c ? c : uint8_t(100 + (x / 160) * 30);
            }
        WriteRgbPng(dir + "/font-zoom.png", 640, 256, ToRgb(zoom, pal));
    }
    // The texture as prepared for the warp, not as it was drawn.
    WriteRgbPng(dir + "/texture.png", 320, 205, ToRgb(std::vector<uint8_t>(tex.begin(), tex.begin() + 65600), pal));
    WriteRgbPng(dir + "/height.png", 320, 200, ToRgb(height, pal));
}

}  // namespace

void WritePreviews(const Artwork& a, const std::string& dir) {
    for (int i = 0; i < 5; ++i) LogoSheet(a.pictures[size_t(i)], i, dir);
    const Picture& title = a.pictures[5];
    // Files come out as title-minus6, title-plus0 and title-plus5.
    for (int offset : {-6, 0, 5})
        WriteRgbPng(dir + "/title" + (offset < 0 ? "-minus" : "-plus") + std::to_string(std::abs(offset)) + ".png", 640,
                    480, ToRgb(title.pixels, Shifted(title.palette, offset)));
    InvitationScreens(a, dir);
}

namespace {

void Save(const std::string& path, const std::vector<uint8_t>& png) {
    std::string error;
    if (!pack::WriteFileAtomically(path, png, error)) throw std::runtime_error(error);
}

}  // namespace

void WriteIndexedPng(const std::string& path, const Picture& p) {
    if (p.pixels.size() != size_t(p.width) * p.height) throw std::logic_error("picture size mismatch");
    uint8_t palette[768];
    // Each 6-bit component becomes 8-bit as value x 4 before encoding in memory.
    for (int i = 0; i < 768; ++i) palette[i] = uint8_t(p.palette[size_t(i)] * 4);
    std::vector<uint8_t> png;
    std::string error;
    if (!host::EncodePalettePng(p.width, p.height, p.pixels.data(), palette, png, error))
        throw std::runtime_error(path + ": " + error);
    // The encoded bytes are written in one call, and its error message is thrown as is.
    Save(path, png);
}

void WriteRgbPng(const std::string& path, int width, int height, const std::vector<uint8_t>& rgb) {
    if (rgb.size() != size_t(width) * height * 3) throw std::logic_error("preview size mismatch");
    std::vector<uint8_t> png;
    std::string error;
    if (!host::EncodePng(width, height, rgb.data(), png, error)) throw std::runtime_error(path + ": " + error);
    Save(path, png);
}

std::vector<uint8_t> ToRgb(const std::vector<uint8_t>& pixels, const Palette& palette) {
    std::vector<uint8_t> rgb(pixels.size() * 3);
    for (size_t i = 0; i < pixels.size(); ++i)
        for (int c = 0; c < 3; ++c) {
            const int v = palette[size_t(pixels[i]) * 3 + c];
            // 63 gives 255 and 1 gives 255 / 63 = 4.
            rgb[i * 3 + c] = uint8_t(v * 255 / 63);
        }
    return rgb;
}

}  // namespace art
