/*
 * Turns pictures into fixed-size archive entries, and reads entries and stand-alone PCX files
 * back. EncodeRle produces the run-length data. EncodeEntry wraps that data in a 128-byte header,
 * zero padding, the 12 marker and the 768-byte palette, so the entry fills its slot exactly.
 * ExamineEntry reads an entry in place from the whole archive, walking the data as the show's
 * decoder does to measure it. It then uses SizeProblem to compare the dimensions with the table in
 * resources::kArchive. DecodePcxFile is independent of the archive: it decodes any 8-bit,
 * one-plane PCX into a Picture and falls back to GreyRamp when the file has no palette.
 */
#include "pcx_codec.h"

#include <algorithm>

#include "resources/pcx.h"

namespace pack {

namespace {

// Fixed header size; the pixel data always starts at this offset in an entry.
constexpr int32_t kHeader = 128;
// 256 colours of three bytes each.
constexpr int32_t kPalette = 768;
constexpr int kWarpTexture = 6;
// The warp's preparation rescales the first 65300 texture bytes: 205 rows of 320.
constexpr int32_t kWarpTextureRows = 205;
// A picture file asking for more is damage; the largest the show knows is 640x480.
constexpr int64_t kMaxPixels = 16777216;

// Little-endian 16-bit read; callers keep at+1 inside b.
uint16_t Le16(std::span<const uint8_t> b, size_t at) { return uint16_t(b[at] | (b[at + 1] << 8)); }

void PutLe16(uint8_t* b, int v) {
    b[0] = uint8_t(v);
    b[1] = uint8_t(v >> 8);
}

std::string Bytes(int64_t n) { return std::to_string(n) + (n == 1 ? " byte" : " bytes"); }

std::string Size(int32_t width, int32_t height) { return std::to_string(width) + " x " + std::to_string(height); }

}  // namespace

// Example: colour 100 is (100, 100, 100).
std::array<uint8_t, 768> GreyRamp() {
    std::array<uint8_t, 768> p{};
    for (int i = 0; i < 256; ++i) p[i * 3] = p[i * 3 + 1] = p[i * 3 + 2] = uint8_t(i);
    return p;
}

std::vector<uint8_t> EncodeRle(const Picture& picture) {
    std::vector<uint8_t> out;
    // A quarter of the pixel count is only a starting guess; the vector grows beyond it as needed.
    out.reserve(size_t(picture.width) * size_t(picture.height) / 4);
    for (int32_t y = 0; y < picture.height; ++y) {
        const uint8_t* row = picture.pixels.data() + size_t(y) * size_t(picture.width);
        int32_t x = 0;
        while (x < picture.width) {
            const uint8_t v = row[x];
            int32_t run = 1;
            while (run < 63 && x + run < picture.width && row[x + run] == v) ++run;
            // Example: five zeros go out as 197 0, and a lone 200 goes out as 193 200, because a
            // bare 200 would read as a run byte.
            if (run == 1 && v < 192) {
                out.push_back(v);
            } else {
                out.push_back(uint8_t(192 | run));
                out.push_back(v);
            }
            x += run;
        }
    }
    return out;
}

bool EncodeEntry(const Picture& picture, int32_t entrySize, std::vector<uint8_t>& entry, int64_t& overBy) {
    const std::vector<uint8_t> data = EncodeRle(picture);
    // Example: 9000 data bytes need 128 + 9000 + 768 = 9896 bytes, which fits a 10000-byte entry
    // with 104 bytes to spare.
    const int64_t needed = int64_t(kHeader) + int64_t(data.size()) + kPalette;
    if (needed > entrySize) {
        overBy = needed - entrySize;
        return false;
    }
    overBy = 0;
    // Zero-filling first leaves every header byte not set below, and the gap between data and
    // palette, at zero.
    entry.assign(size_t(entrySize), 0);
    uint8_t* h = entry.data();
    h[0] = 10;  // manufacturer
    h[1] = 5;   // version: a 256-colour palette at the end
    h[2] = 1;   // run-length coded
    h[3] = 8;   // bits per pixel
    // The window runs from (0,0) to (width-1, height-1); the origin words stay zero.
    PutLe16(h + 8, picture.width - 1);
    PutLe16(h + 10, picture.height - 1);
    PutLe16(h + 12, 72);
    PutLe16(h + 14, 72);
    // The 16-colour map: the first 16 colours, for readers that look there.
    std::copy_n(picture.palette.begin(), 48, h + 16);
    h[65] = 1;  // planes
    PutLe16(h + 66, picture.width);  // bytes per line: even widths only, so no pad byte
    PutLe16(h + 68, 1);              // colour palette
    std::copy(data.begin(), data.end(), entry.begin() + kHeader);
    // The marker goes just before the palette, at entrySize - 769, and only when at least one byte
    // is spare; when the data fills the entry exactly, its last byte sits there. In the 10000-byte
    // example the marker lands at 9231.
    if (needed < entrySize) entry[size_t(entrySize - kPalette - 1)] = 12;
    std::copy(picture.palette.begin(), picture.palette.end(), entry.end() - kPalette);
    return true;
}

std::string SizeProblem(int index, int32_t width, int32_t height) {
    const resources::ArchiveEntry& e = resources::kArchive[index];
    // The warp texture may be taller than its table entry, but it needs at least 205 rows because
    // its preparation reads that many. Every other entry needs the exact size.
    if (index == kWarpTexture) {
        const int32_t rows = std::max(kWarpTextureRows, e.height);
        if (width == e.width && height >= rows) return {};
        return std::to_string(e.width) + " wide and at least " + std::to_string(rows) + " rows";
    }
    if (width == e.width && height == e.height) return {};
    return Size(e.width, e.height);
}

EntryReport ExamineEntry(std::span<const uint8_t> archive, int index) {
    const resources::ArchiveEntry& e = resources::kArchive[index];
    const int64_t fileSize = int64_t(archive.size());
    const int64_t entrySize = e.end - e.start;
    EntryReport r;
    // Marks the report damaged and returns it, keeping whatever fields were filled in before the
    // fault was found.
    auto damaged = [&](std::string why) {
        r.state = EntryReport::State::Damaged;
        r.problem = std::move(why);
        return r;
    };
    // Tells an entry lying wholly past the file's end apart from one cut off inside its header.
    if (e.start + kHeader > fileSize) {
        if (e.start >= fileSize) return damaged("missing: the file ends at byte " + std::to_string(fileSize));
        return damaged("the file ends inside the header, at byte " + std::to_string(fileSize));
    }
    const std::span<const uint8_t> h = archive.subspan(size_t(e.start), kHeader);
    if (h[0] != 10) return damaged("not a PCX picture (first byte " + std::to_string(h[0]) + ", not 10)");
    r.version = h[1];
    // The window's xmax - xmin + 1, so a 0..319 window is 320 wide.
    r.width = int32_t(Le16(h, 8)) - int32_t(Le16(h, 4)) + 1;
    r.height = int32_t(Le16(h, 10)) - int32_t(Le16(h, 6)) + 1;
    if (r.width <= 0 || r.height <= 0) return damaged("empty or inverted window " + Size(r.width, r.height));
    const int64_t pixels = int64_t(r.width) * r.height;
    if (pixels > kMaxPixels) return damaged("the header asks for " + Size(r.width, r.height) + " pixels");

    // Walk the data the way the show's decoder does, counting what it consumes.
    int64_t at = e.start + kHeader;
    int64_t done = 0;
    // Stops early when the file ends. A run may take done past pixels, which is reported below,
    // and a run byte of 192 carries no pixels yet still consumes its value byte.
    while (done < pixels) {
        if (at >= fileSize) break;
        const uint8_t b = archive[size_t(at++)];
        if (b >= 192) {
            if (at >= fileSize) break;
            ++at;
            done += b & 63;
        } else {
            ++done;
        }
    }
    // This counts every byte consumed, including a final run byte whose value byte was missing.
    r.dataBytes = at - (e.start + kHeader);
    r.palette = r.version == 5;
    // Goes negative when the data overlaps the palette or the next entry. Example: a 10000-byte
    // version-5 entry with 9000 data bytes leaves 104 free.
    r.freeBytes = entrySize - kHeader - r.dataBytes - (r.palette ? kPalette : 0);
    if (done < pixels) {
        return damaged("the image data ends with the file after " + std::to_string(done) + " of " +
                       std::to_string(pixels) + " pixels");
    }
    if (done > pixels) {
        return damaged("the last run carries " + std::to_string(done - pixels) + " pixels past the picture");
    }
    if (r.freeBytes < 0) {
        return damaged("the image data runs " + Bytes(-r.freeBytes) + " into " +
                       (r.palette ? "the palette" : "the next entry"));
    }
    if (r.palette) {
        if (e.end > fileSize) {
            return damaged("the file ends " + Bytes(e.end - fileSize) + " before the palette's end");
        }
        // The marker is looked for only when at least one free byte lies between the data and the
        // palette; otherwise that byte belongs to the data.
        r.marker = r.freeBytes > 0 && archive[size_t(e.end - kPalette - 1)] == 12;
    }
    // Size is judged last, so a damaged entry never reports WrongSize.
    const std::string need = SizeProblem(index, r.width, r.height);
    if (!need.empty()) {
        r.state = EntryReport::State::WrongSize;
        r.problem = "the show needs " + need;
        return r;
    }
    r.state = EntryReport::State::Ok;
    return r;
}

bool DecodePcxFile(std::span<const uint8_t> file, Picture& picture, std::string& error, std::string& note) {
    if (file.size() < size_t(kHeader)) {
        error = "too short for a PCX file (" + std::to_string(file.size()) + " bytes)";
        return false;
    }
    if (file[0] != 10) {
        error = "not a PCX file (first byte " + std::to_string(file[0]) + ", not 10)";
        return false;
    }
    const int encoding = file[2];
    const int bits = file[3];
    const int planes = file[65];
    if (bits != 8 || planes != 1) {
        error = "a " + std::to_string(bits) + "-bit PCX with " + std::to_string(planes) +
                " plane(s); only 256-colour pictures (8 bits, one plane) can go in";
        return false;
    }
    if (encoding > 1) {
        error = "unknown PCX encoding " + std::to_string(encoding);
        return false;
    }
    const int32_t width = int32_t(Le16(file, 8)) - int32_t(Le16(file, 4)) + 1;
    const int32_t height = int32_t(Le16(file, 10)) - int32_t(Le16(file, 6)) + 1;
    const int32_t bytesPerLine = Le16(file, 66);
    if (width <= 0 || height <= 0 || int64_t(width) * height > kMaxPixels) {
        error = "the header gives an impossible size, " + Size(width, height);
        return false;
    }
    if (bytesPerLine < width) {
        error = "the header gives " + std::to_string(bytesPerLine) + " bytes per line for " +
                std::to_string(width) + " pixels";
        return false;
    }
    // A palette is taken only when the version is 5, the file has room for header, marker and
    // palette, and byte size - 769 is 12. Otherwise the whole tail of the file counts as data.
    const bool hasPalette = file[1] == 5 && file.size() >= size_t(kHeader + kPalette + 1) &&
                            file[file.size() - kPalette - 1] == 12;
    const size_t dataEnd = hasPalette ? file.size() - kPalette - 1 : file.size();

    // Runs may cross the end of a line in files from some writers, so the
    // lines are decoded as one stream. Only each line's first `width` bytes
    // are kept: the header's bytes per line, which nothing bounds, must not
    // decide how much we hold (65535 of them on a tall picture made a file
    // of a few bytes cost gigabytes).
    std::vector<uint8_t> pixels(size_t(width) * size_t(height), 0);
    int32_t row = 0, x = 0;  // where the stream has got to
    auto put = [&](uint8_t v, int32_t n) {
        while (n > 0 && row < height) {
            // Splits a run at each line end. Example: width 5, 6 bytes per line, and a run of 8
            // from a line's start. Six bytes go to row 0, five are kept and the pad byte is
            // dropped, and the other 2 start row 1.
            const int32_t inLine = std::min(n, bytesPerLine - x);
            if (x < width)
                std::fill_n(pixels.begin() + int64_t(row) * width + x, std::min(inLine, width - x), v);
            x += inLine;
            n -= inLine;
            if (x == bytesPerLine) {
                x = 0;
                ++row;
            }
        }
    };
    size_t at = kHeader;
    // Stops as soon as every row is filled, so any trailing data is ignored.
    while (row < height && at < dataEnd) {
        const uint8_t b = file[at++];
        // With encoding 0, every byte is one pixel, including bytes of 192 or more.
        if (encoding == 1 && b >= 192) {
            // A run byte at the very end of the data, with no value byte after it, is dropped; the
            // row check below then reports the shortfall.
            if (at >= dataEnd) break;
            put(file[at++], b & 63);
        } else {
            put(b, 1);
        }
    }
    if (row < height) {
        error = "the image data ends after " + std::to_string(row) + " of " + std::to_string(height) + " rows";
        return false;
    }
    picture.width = width;
    picture.height = height;
    picture.pixels = std::move(pixels);
    if (hasPalette) {
        std::copy(file.end() - kPalette, file.end(), picture.palette.begin());
    } else {
        picture.palette = GreyRamp();
        note = "no 256-colour palette at its end: colour i taken as grey level i";
    }
    return true;
}

}  // namespace pack
