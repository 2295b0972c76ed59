#include "resources/pcx.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <vector>

#include "pc/pc.h"
#include "host/plain_file.h"
#include "resources/font.h"
#include "resources/internal.h"

namespace resources {

const ArchiveEntry kArchive[kArchiveEntries] = {
    {"LogoPicture1", 0, 12489, 320, 200, true},
    {"LogoPicture2", 12489, 20115, 320, 200, true},
    {"LogoPicture3", 20115, 36755, 320, 200, true},
    {"LogoPicture4", 36755, 44714, 320, 200, true},
    {"LogoPicture5", 44714, 54750, 320, 200, true},
    {"TitlePicture", 54750, 232443, 640, 480, true},
    {"WarpTexture", 232443, 259648, 320, 200, false},
    {"FontSheet", 259648, 280441, 640, 480, false},
    {"HeightMap", 280441, 341567, 320, 200, false},
    {"BottomLogo", 341567, 400879, 640, 150, true},
};

namespace {

constexpr const char* kNoMemory = "Not enough memory to allocate buffer\n";

// A loaded picture and the storage its pointers point into.
struct Owned {
    PcxImage image;
    std::unique_ptr<uint8_t[]> pixels;
    std::unique_ptr<Palette> palette;
};
std::vector<std::unique_ptr<Owned>> gPictures;
AllocFaults gFaults;

// The handle is closed on every way out, which the original left open on its
// failures; nothing else can tell the difference.
struct File {
    int fd = -1;
    ~File() {
        if (fd >= 0) ::close(fd);
    }
};

void ReadError() { pc::ConsoleWrite("Error reading file!\n", /*toStderr=*/true); }

int32_t ReadSome(int fd, uint8_t* into, int32_t count) {
    ssize_t n;
    do {
        n = ::read(fd, into, size_t(count));
    } while (n < 0 && errno == EINTR);
    return int32_t(n);
}

// Reads until `count` bytes or the end of the file, as one DOS read does.
int32_t ReadFull(int fd, uint8_t* into, int32_t count) {
    int32_t total = 0;
    while (total < count) {
        const int32_t n = ReadSome(fd, into + total, count - total);
        if (n < 0) return -1;
        if (n == 0) break;
        total += n;
    }
    return total;
}

bool SeekTo(int fd, int64_t offset) { return offset >= 0 && ::lseek(fd, off_t(offset), SEEK_SET) == off_t(offset); }

}  // namespace

namespace detail {
bool AllocationRefused() {
    if (gFaults.failAt == 0) return false;
    return ++gFaults.count == gFaults.failAt;
}
}  // namespace detail

AllocFaults& Faults() { return gFaults; }

PcxHeader ParsePcxHeader(std::span<const uint8_t, kPcxHeaderBytes> h) {
    auto word = [&](int at) { return int32_t(h[at] | (h[at + 1] << 8)); };
    return PcxHeader{h[0], h[1], word(8) - word(4) + 1, word(10) - word(6) + 1};
}

int64_t PcxPixelCount(const PcxHeader& header) {
    if (header.width <= 0 || header.height <= 0) return -1;
    const int64_t count = int64_t(header.width) * header.height;
    return count > kMaxPcxPixels ? -1 : count;
}

int64_t DecodePcxRle(const BlockSource& source, uint8_t* block, int32_t blockSize, uint8_t* pixels, int64_t count) {
    int32_t have = -1;  // nothing read yet, so the first turn reads
    int32_t at = 0;
    // A short or failed read is the end of the data, like the end of the file.
    auto available = [&] {
        if (at < have) return true;
        have = std::min(source(block, blockSize), blockSize);
        at = 0;
        return have > 0;
    };
    int64_t index = 0;
    while (index < count) {
        if (!available()) break;
        const uint8_t byte = block[at];
        if (byte >= 192) {
            const int64_t run = byte & 63;
            ++at;
            if (!available()) break;
            // A run past the last pixel is cut there: a damaged entry may not
            // write outside the picture.
            const int64_t n = std::min(run, count - index);
            std::memset(pixels + index, block[at], size_t(n));
            index += n;
        } else {
            pixels[index++] = byte;
        }
        ++at;
    }
    return index;
}

int64_t DecodePcxRle(std::span<const uint8_t> data, int32_t blockSize, uint8_t* pixels, int64_t count) {
    blockSize = std::max(blockSize, 1);
    std::vector<uint8_t> block(static_cast<size_t>(blockSize));
    size_t taken = 0;
    const BlockSource source = [&](uint8_t* into, int32_t capacity) {
        const size_t n = std::min(size_t(capacity), data.size() - taken);
        if (n > 0) std::memcpy(into, data.data() + taken, n);
        taken += n;
        return int32_t(n);
    };
    return DecodePcxRle(source, block.data(), blockSize, pixels, count);
}

void ConvertPalette(std::span<const uint8_t, kPaletteBytes> raw, Palette& palette) {
    for (int i = 0; i < kPaletteBytes; ++i) palette[size_t(i)] = uint8_t(raw[size_t(i)] / 4);
}

PcxImage* LoadPcx(const char* fileName, int32_t start, int32_t end) {
    std::unique_ptr<Owned> picture = detail::Allocate<Owned>();
    if (!picture) {
        pc::Print("%s", kNoMemory);
        return nullptr;
    }
    std::unique_ptr<uint8_t[]> header = detail::AllocateBytes(kPcxHeaderBytes);
    std::unique_ptr<uint8_t[]> block = header ? detail::AllocateBytes(kPcxBlockBytes) : nullptr;
    if (!header || !block) {
        pc::Print("Insuficient memory to allocate BUFFER!\n");  // the original's spelling
        return nullptr;
    }
    File file;
    file.fd = host::OpenPlainFile(fileName);
    if (file.fd < 0) {
        pc::Print("Cannot open input file %s.\n", fileName);
        return nullptr;
    }
    // A start the file cannot seek to (a negative one) is a read error: the
    // original read the header from wherever the file pointer happened to be.
    const int32_t got = SeekTo(file.fd, start) ? ReadFull(file.fd, header.get(), kPcxHeaderBytes) : -1;
    if (got < 0) {
        ReadError();
        return nullptr;
    }
    // A header cut short by the end of the file is no picture, whatever its
    // first byte.
    if (got < kPcxHeaderBytes || header[0] != 10) {
        pc::Print("Not a PCX file!");
        return nullptr;
    }
    const PcxHeader parsed = ParsePcxHeader(std::span<const uint8_t, kPcxHeaderBytes>(header.get(), kPcxHeaderBytes));
    PcxImage& image = picture->image;
    image.version = parsed.version;
    image.width = parsed.width;
    image.height = parsed.height;
    // An absurd window is a memory failure, as the original's allocation of
    // it would have been; nothing huge is asked of the heap. Pixels the data
    // does not reach stay 0.
    const int64_t count = PcxPixelCount(parsed);
    if (count >= 0) picture->pixels = detail::AllocateBytes(size_t(count) + 1);
    if (!picture->pixels) {
        pc::Print("%s", kNoMemory);
        return nullptr;
    }
    image.pixels = picture->pixels.get();

    if (SeekTo(file.fd, int64_t(start) + kPcxHeaderBytes)) {
        const int fd = file.fd;
        DecodePcxRle([fd](uint8_t* into, int32_t capacity) { return ReadSome(fd, into, capacity); }, block.get(),
                     kPcxBlockBytes, image.pixels, count);
    }
    block.reset();

    if (image.version == 5) {
        const bool sought = SeekTo(file.fd, int64_t(end) - kPaletteBytes);
        picture->palette = detail::Allocate<Palette>();
        if (!picture->palette) {
            pc::Print("%s", kNoMemory);
            return nullptr;
        }
        // A palette cut by the end of the file keeps zeros for what is missing.
        std::array<uint8_t, kPaletteBytes> raw{};
        if (!sought || ReadFull(file.fd, raw.data(), kPaletteBytes) < 0) {
            ReadError();
            return nullptr;
        }
        ConvertPalette(raw, *picture->palette);
        image.palette = picture->palette.get();
    }
    gPictures.push_back(std::move(picture));
    return &gPictures.back()->image;
}

PcxImage* LoadPcxAtLeast(const char* fileName, int32_t start, int32_t end, int64_t pixels) {
    PcxImage* image = LoadPcx(fileName, start, end);
    if (!image) return nullptr;
    if (int64_t(image->width) * image->height >= pixels) return image;
    pc::Print("Picture at bytes %d..%d is %dx%d, fewer than %lld pixels\n", int(start), int(end), int(image->width),
              int(image->height), (long long)pixels);
    gPictures.pop_back();
    return nullptr;
}

void ResetResources() {
    FontSheet = nullptr;
    gPictures.clear();
    gFaults = {};
}

}  // namespace resources
