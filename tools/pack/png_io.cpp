/*
 * Reads PNG files into Pictures through libpng and writes Pictures back as palette PNGs. ReadPng
 * opens the file and checks its signature. ReadRows then runs under setjmp: it reads the header,
 * asks the caller's sizeProblem about the size before any row buffer is sized, and decodes the
 * rows into a PngRows kept in ReadPng's frame. OnError stores libpng's message there and jumps
 * back. ReadPng then keeps palette indices as they are, turns grey pictures into grey-ramp
 * indices, and numbers the colours of other pictures when there are at most 256.
 */
#include "png_io.h"

#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <map>

namespace pack {

namespace {

// What the libpng part fills in. It lives in the caller's frame: libpng leaves
// ReadRows by longjmp on a damaged file, which must skip no destructor.
struct PngRows {
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    int colourType = 0;
    bool sizeRefused = false;
    // The caller's size check; a non-empty answer refuses the picture.
    std::function<std::string(int32_t, int32_t)> sizeProblem;
    std::string refusal;
    std::vector<uint8_t> data;        // rows after the transforms below
    // One pointer per row into data, the form png_read_image takes.
    std::vector<png_bytep> rows;
    size_t rowBytes = 0;
    std::array<uint8_t, 768> palette{};
    // Filled by OnError; snprintf cuts a long message to fit.
    char message[200] = {};
};

// libpng's error hook must not return, so it jumps to the setjmp in ReadRows, which then returns
// false.
void OnError(png_structp png, png_const_charp text) {
    auto* rows = static_cast<PngRows*>(png_get_error_ptr(png));
    std::snprintf(rows->message, sizeof rows->message, "%s", text);
    png_longjmp(png, 1);
}

// Warnings are dropped and the read goes on.
void OnWarning(png_structp, png_const_charp) {}

bool ReadRows(std::FILE* file, png_structp png, png_infop info, PngRows& r) {
    // Returns here with a non-zero value when OnError jumps; the only locals in this frame are
    // ints and a pointer.
    if (setjmp(png_jmpbuf(png))) return false;
    png_init_io(png, file);
    png_read_info(png, info);
    int bitDepth = 0;
    png_get_IHDR(png, info, &r.width, &r.height, &bitDepth, &r.colourType, nullptr, nullptr, nullptr);
    // Dimensions are clamped to int32 before asking. The answer comes before the row buffers are
    // sized, so a refused size allocates no rows.
    r.refusal = r.sizeProblem(int32_t(std::min<png_uint_32>(r.width, INT32_MAX)),
                              int32_t(std::min<png_uint_32>(r.height, INT32_MAX)));
    if (!r.refusal.empty()) {
        r.sizeRefused = true;
        return false;
    }
    if (r.colourType == PNG_COLOR_TYPE_PALETTE) {
        png_set_packing(png);  // 1, 2, 4-bit indices to one byte each, values kept
        png_colorp colours = nullptr;
        int count = 0;
        // Palette entries past the PLTE count stay zero.
        if (png_get_PLTE(png, info, &colours, &count) & PNG_INFO_PLTE) {
            for (int i = 0; i < std::min(count, 256); ++i) {
                r.palette[i * 3] = colours[i].red;
                r.palette[i * 3 + 1] = colours[i].green;
                r.palette[i * 3 + 2] = colours[i].blue;
            }
        }
    } else {
        // Together these turn every non-palette type into 8-bit RGB at three bytes a pixel: 16-bit
        // samples are cut to 8, low-bit grey and tRNS are expanded, grey is copied to three
        // channels and alpha is dropped.
        png_set_strip_16(png);
        png_set_expand(png);
        png_set_gray_to_rgb(png);
        png_set_strip_alpha(png);
    }
    // Lets png_read_image deinterlace Adam7 files into whole rows.
    png_set_interlace_handling(png);
    // Must follow the transforms, so the row size read next is the transformed one.
    png_read_update_info(png, info);
    r.rowBytes = png_get_rowbytes(png, info);
    r.data.resize(r.rowBytes * r.height);
    r.rows.resize(r.height);
    for (png_uint_32 y = 0; y < r.height; ++y) r.rows[y] = r.data.data() + y * r.rowBytes;
    png_read_image(png, r.rows.data());
    png_read_end(png, nullptr);
    return true;
}

}  // namespace

bool ReadPng(const std::string& path, Picture& picture, std::string& error, std::string& note,
             const std::function<std::string(int32_t width, int32_t height)>& sizeProblem) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
        error = std::string("cannot open it: ") + std::strerror(errno);
        return false;
    }
    png_byte signature[8] = {};
    // The eight signature bytes are consumed here, so png_set_sig_bytes below tells libpng not to
    // read them again.
    if (std::fread(signature, 1, 8, file) != 8 || png_sig_cmp(signature, 0, 8) != 0) {
        std::fclose(file);
        error = "not a PNG file";
        return false;
    }
    PngRows r;
    r.sizeProblem = sizeProblem;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &r, OnError, OnWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        std::fclose(file);
        error = "out of memory";
        return false;
    }
    png_set_sig_bytes(png, 8);
    // Our pictures are at most 640 wide; anything far beyond is refused by
    // size first, but keep libpng from allocating for absurd headers.
    png_set_user_limits(png, 65535, 65535);
    const bool ok = ReadRows(file, png, info, r);
    // Runs on both paths before r is read; r lives in this frame, apart from libpng's structures.
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    if (!ok) {
        if (r.sizeRefused) {
            error = "is " + std::to_string(r.width) + " x " + std::to_string(r.height) + ", the show needs " +
                    r.refusal;
        } else {
            error = std::string("damaged PNG: ") + r.message;
        }
        return false;
    }

    picture.width = int32_t(r.width);
    picture.height = int32_t(r.height);
    picture.pixels.assign(size_t(r.width) * r.height, 0);
    if (r.colourType == PNG_COLOR_TYPE_PALETTE) {
        for (png_uint_32 y = 0; y < r.height; ++y) {
            // After packing, each row holds exactly width bytes, one index per pixel.
            std::copy_n(r.rows[y], r.width, picture.pixels.begin() + size_t(y) * r.width);
        }
        picture.palette = r.palette;
        return true;
    }

    // Not a palette PNG: three bytes a pixel now.
    bool grey = true;
    // Keyed by packed 0xRRGGBB. Insertion stops once the map holds 257 colours, which is enough to
    // know there are too many.
    std::map<uint32_t, int> colours;
    for (png_uint_32 y = 0; y < r.height; ++y) {
        const uint8_t* p = r.rows[y];
        for (png_uint_32 x = 0; x < r.width; ++x, p += 3) {
            grey = grey && p[0] == p[1] && p[1] == p[2];
            if (colours.size() <= 256) colours.emplace(uint32_t(p[0] << 16 | p[1] << 8 | p[2]), 0);
        }
    }
    // A grey picture uses its grey value as the index, whatever its colour count.
    if (grey) {
        for (png_uint_32 y = 0; y < r.height; ++y) {
            for (png_uint_32 x = 0; x < r.width; ++x) picture.pixels[size_t(y) * r.width + x] = r.rows[y][x * 3];
        }
        picture.palette = GreyRamp();
        note = "a grey picture: grey level i is colour i";
        return true;
    }
    if (colours.size() > 256) {
        error = "a true-colour picture with more than 256 colours; save it as a palette (indexed) PNG";
        return false;
    }
    int index = 0;
    picture.palette.fill(0);
    // The map iterates in ascending packed value, so colours are numbered by red, then green, then
    // blue: 0x0000FF gets 0 before 0xFF0000 gets 1.
    for (auto& [rgb, i] : colours) {
        i = index;
        picture.palette[index * 3] = uint8_t(rgb >> 16);
        picture.palette[index * 3 + 1] = uint8_t(rgb >> 8);
        picture.palette[index * 3 + 2] = uint8_t(rgb);
        ++index;
    }
    for (png_uint_32 y = 0; y < r.height; ++y) {
        const uint8_t* p = r.rows[y];
        for (png_uint_32 x = 0; x < r.width; ++x, p += 3) {
            // Looks up the index stored in the numbering pass for this pixel's colour.
            picture.pixels[size_t(y) * r.width + x] = uint8_t(colours[uint32_t(p[0] << 16 | p[1] << 8 | p[2])]);
        }
    }
    note = "a true-colour picture: its " + std::to_string(colours.size()) +
           " colours numbered in order of red, green, blue";
    return true;
}

bool EncodePng(const Picture& picture, std::vector<uint8_t>& png, std::string& error) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = png_uint_32(picture.width);
    image.height = png_uint_32(picture.height);
    // A 256-entry RGB colour map taken from the palette, one byte index per pixel, with a row
    // stride of width.
    image.format = PNG_FORMAT_RGB_COLORMAP;
    image.colormap_entries = 256;
    png_alloc_size_t size = 0;
    // First asks for the size needed, then writes into a buffer of that size and trims it to the
    // bytes actually written.
    if (png_image_write_get_memory_size(image, size, 0, picture.pixels.data(), picture.width,
                                        picture.palette.data())) {
        png.resize(size);
        if (png_image_write_to_memory(&image, png.data(), &size, 0, picture.pixels.data(), picture.width,
                                      picture.palette.data())) {
            png.resize(size);
            return true;
        }
    }
    // On failure, the simplified API leaves its reason in image.message.
    error = image.message;
    png_image_free(&image);
    return false;
}

}  // namespace pack
