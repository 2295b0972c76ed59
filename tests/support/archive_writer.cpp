/*
 * Builds a byte image of the resource archive for tests. Each picture is PCX-encoded into its slot
 * at the offsets resources::kArchive gives, and the metrics text is appended at kMetricsStart.
 * Encode does the run-length step, and BuildArchive writes headers, pixel data and an optional
 * palette. BandedPicture and DefaultArchive supply pictures sized to each slot.
 */
#include "support/archive_writer.h"

#include <stdexcept>

#include "resources/pcx.h"

namespace testing_support {

namespace {

void Put16(std::vector<uint8_t>& out, size_t at, int v) {
    out[at] = uint8_t(v);
    out[at + 1] = uint8_t(v >> 8);
}

// Runs that stop at row ends; a lone byte of 192 or more takes a count byte.
std::vector<uint8_t> Encode(const FixturePicture& p) {
    std::vector<uint8_t> data;
    for (int y = 0; y < p.height; ++y) {
        const uint8_t* row = p.pixels.data() + size_t(y) * p.width;
        for (int x = 0; x < p.width;) {
            int n = 1;
            while (x + n < p.width && n < 63 && row[x + n] == row[x]) ++n;
            if (n > 1 || row[x] >= 192) data.push_back(uint8_t(0xC0 | n));
            data.push_back(row[x]);
            x += n;
        }
    }
    return data;
}

}  // namespace

std::vector<uint8_t> BuildArchive(const std::vector<FixturePicture>& pictures, const std::string& metrics) {
    std::vector<uint8_t> out(size_t(resources::kMetricsStart), 0);
    for (int i = 0; i < resources::kArchiveEntries; ++i) {
        const resources::ArchiveEntry& e = resources::kArchive[i];
        const FixturePicture& p = pictures.at(size_t(i));
        const std::vector<uint8_t> data = Encode(p);
        // A slot's room is its size less the 128-byte header and, for version 5, the 769-byte
        // tail: a marker byte, then 768 palette bytes ending the slot.
        const size_t room = size_t(e.end - e.start) - 128 - (p.version == 5 ? 769 : 0);
        if (data.size() > room)
            throw std::invalid_argument(std::string(e.name) + " does not fit by " + std::to_string(data.size() - room));
        uint8_t* entry = out.data() + e.start;
        // PCX header: maker 10, version, run-length encoding 1, 8 bits per pixel, inclusive bounds
        // width-1 and height-1, one plane, and bytes per line equal to width.
        entry[0] = 10;
        entry[1] = p.version;
        entry[2] = 1;
        entry[3] = 8;
        Put16(out, size_t(e.start) + 8, p.width - 1);
        Put16(out, size_t(e.start) + 10, p.height - 1);
        out[size_t(e.start) + 65] = 1;
        Put16(out, size_t(e.start) + 66, p.width);
        std::copy(data.begin(), data.end(), out.begin() + e.start + 128);
        if (p.version == 5) {
            out[size_t(e.end) - 769] = 12;
            // Palette values run 0 to 63 and are scaled by 4, so 63 becomes 252.
            for (int k = 0; k < 768; ++k) out[size_t(e.end) - 768 + k] = uint8_t(p.palette[size_t(k)] * 4);
        }
    }
    out.insert(out.end(), metrics.begin(), metrics.end());
    return out;
}

FixturePicture BandedPicture(int width, int height, uint8_t base) {
    FixturePicture p;
    p.width = width;
    p.height = height;
    p.pixels.resize(size_t(width) * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) p.pixels[size_t(y) * width + x] = uint8_t(base + y / 8 + (x >= width / 2 ? 3 : 0));
    for (int i = 0; i < 256; ++i)
        for (int c = 0; c < 3; ++c) p.palette[size_t(i) * 3 + c] = uint8_t(i / 4);
    return p;
}

std::vector<uint8_t> DefaultArchive() {
    std::vector<FixturePicture> pictures;
    for (int i = 0; i < resources::kArchiveEntries; ++i) {
        const resources::ArchiveEntry& e = resources::kArchive[i];
        // The warp texture is read past its 64000th pixel: give it its rows.
        const int height = i == 6 ? 205 : e.height;
        pictures.push_back(BandedPicture(e.width, height, uint8_t(10 * i + 1)));
    }
    // 'A' ten columns wide from sheet column 11, sixteen rows; space five wide.
    return BuildArchive(pictures, "65 10 20 0 16\n32 30 35 0 16\n");
}

}  // namespace testing_support
