/*
 * Writes 8-bit PNGs through libpng from palette-index or RGB pixel buffers, and turns index pixels
 * into RGB for previews. Both public writers check the buffer size and hand off to one routine
 * that opens the file, sets up libpng with setjmp error handling, writes the header, the optional
 * palette and the rows, and flushes.
 */
#include "art/png_io.h"

#include <png.h>

#include <cstdio>
#include <memory>
#include <stdexcept>

namespace art {

namespace {

struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};

void Write(const std::string& path, int width, int height, int colourType, const Palette* palette,
           const uint8_t* data, int bytesPerPixel) {
    // The closer runs on every exit path, the throws below included, so the file is closed however
    // Write ends.
    std::unique_ptr<FILE, FileCloser> file(std::fopen(path.c_str(), "wb"));
    if (!file) throw std::runtime_error("cannot write " + path);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        throw std::runtime_error("libpng cannot start");
    }
    // libpng reports errors by jumping back here; both structs are freed before the exception
    // leaves.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        throw std::runtime_error("libpng failed writing " + path);
    }
    png_init_io(png, file.get());
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, colourType, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_color colours[256];
    if (palette) {
        // Each 6-bit component is multiplied by 4, so 63 becomes 252; all 256 entries are written
        // whatever the picture uses.
        for (int i = 0; i < 256; ++i)
            colours[i] = {png_byte((*palette)[size_t(i) * 3] * 4), png_byte((*palette)[size_t(i) * 3 + 1] * 4),
                          png_byte((*palette)[size_t(i) * 3 + 2] * 4)};
        png_set_PLTE(png, info, colours, 256);
    }
    png_write_info(png, info);
    for (int y = 0; y < height; ++y)
        png_write_row(png, const_cast<png_bytep>(data + size_t(y) * width * bytesPerPixel));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // A failed flush of the buffered bytes counts as a write failure.
    if (std::fflush(file.get()) != 0) throw std::runtime_error("cannot write " + path);
}

}  // namespace

void WriteIndexedPng(const std::string& path, const Picture& p) {
    if (p.pixels.size() != size_t(p.width) * p.height) throw std::logic_error("picture size mismatch");
    Write(path, p.width, p.height, PNG_COLOR_TYPE_PALETTE, &p.palette, p.pixels.data(), 1);
}

void WriteRgbPng(const std::string& path, int width, int height, const std::vector<uint8_t>& rgb) {
    if (rgb.size() != size_t(width) * height * 3) throw std::logic_error("preview size mismatch");
    Write(path, width, height, PNG_COLOR_TYPE_RGB, nullptr, rgb.data(), 3);
}

std::vector<uint8_t> ToRgb(const std::vector<uint8_t>& pixels, const Palette& palette) {
    std::vector<uint8_t> rgb(pixels.size() * 3);
    for (size_t i = 0; i < pixels.size(); ++i)
        for (int c = 0; c < 3; ++c) {
            const int v = palette[size_t(pixels[i]) * 3 + c];
            // Scales 0..63 to 0..255, so 63 gives 255 and 32 gives 8160 / 63 = 129.
            rgb[i * 3 + c] = uint8_t(v * 255 / 63);
        }
    return rgb;
}

}  // namespace art
