/*
 * Saves pictures as PNG and loads PNG files through libpng. Writing uses the simplified png_image
 * interface, either to an open stdio file or into a byte vector, for 24-bit RGB rows or for 8-bit
 * indices with a 256-entry RGB palette. Reading uses the classic interface: ReadPng checks the
 * signature and sets up libpng with handlers that record the error text and jump back into
 * ReadRows. Only after ReadRows has returned does ReadPng copy the decoded rows into a PngPicture.
 * The caller's size callback sees the header's width and height before any pixel memory is taken.
 */
#include "host/image/png_writer.h"

#include <png.h>

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstring>

namespace host {

namespace {

// libpng's simplified interface reports errors in the image structure instead
// of longjmp-ing through our frames, which C++ objects would not survive.
bool Write(std::FILE* file, int width, int height, uint32_t format, const uint8_t* data, std::ptrdiff_t stride,
           const uint8_t* colormap, std::string& error) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = png_uint_32(width);
    image.height = png_uint_32(height);
    image.format = format;
    if (colormap) image.colormap_entries = 256;
    // Cleared so that an errno left over from earlier calls is not taken as the cause of this
    // write's failure.
    errno = 0;
    const bool ok = png_image_write_to_stdio(&image, file, 0, data, png_int_32(stride), colormap);
    // libpng says only "Write Error" when the file refuses bytes; the system
    // knows why (a full disk, the file size limit).
    const int cause = errno;
    // The system's reason is used only when the stream has its error flag set and errno was set
    // during the write; otherwise libpng's own message stands.
    if (!ok) error = std::ferror(file) && cause != 0 ? std::strerror(cause) : image.message;
    png_image_free(&image);
    return ok;
}

bool Encode(int width, int height, uint32_t format, const uint8_t* data, const uint8_t* colormap,
            std::vector<uint8_t>& png, std::string& error) {
    if (width <= 0 || height <= 0) {
        error = "bad image size";
        return false;
    }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = png_uint_32(width);
    image.height = png_uint_32(height);
    image.format = format;
    if (colormap) image.colormap_entries = 256;
    png_alloc_size_t size = 0;
    // Works in two passes. The first only measures the encoded size; the second writes into a
    // vector of that size, and the resize after it trims to the bytes actually used. A row stride
    // of 0 lets libpng take packed rows of the format's width.
    if (png_image_write_get_memory_size(image, size, 0, data, 0, colormap)) {
        png.resize(size);
        if (png_image_write_to_memory(&image, png.data(), &size, 0, data, 0, colormap)) {
            png.resize(size);
            return true;
        }
    }
    error = image.message;
    png_image_free(&image);
    return false;
}

// What the reading part fills in. It lives in the caller's frame: libpng
// leaves ReadRows by longjmp on a damaged file, which must skip no destructor.
struct PngRows {
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    int colourType = 0;
    bool sizeRefused = false;
    // Points at ReadPng's callback; an empty std::function means no size check is made.
    const std::function<std::string(int32_t, int32_t)>* sizeProblem = nullptr;
    std::string refusal;
    std::vector<uint8_t> data;  // rows after the transforms below
    std::vector<png_bytep> rows;
    size_t rowBytes = 0;
    std::array<uint8_t, 768> palette{};
    int paletteSize = 0;
    bool trns = false;
    // Holds the opacity of each palette entry, taken from the tRNS chunk where there is one.
    std::array<uint8_t, 256> alphas{};
    // Filled by OnError; text longer than the buffer is cut short.
    char message[200] = {};
};

void OnError(png_structp png, png_const_charp text) {
    auto* rows = static_cast<PngRows*>(png_get_error_ptr(png));
    std::snprintf(rows->message, sizeof rows->message, "%s", text);
    // Control returns to the setjmp in ReadRows, which then returns false. The message stays in
    // PngRows for ReadPng to report.
    png_longjmp(png, 1);
}

// Warnings are dropped; only errors stop a read.
void OnWarning(png_structp, png_const_charp) {}

bool ReadRows(std::FILE* file, png_structp png, png_infop info, PngRows& r) {
    // Every libpng error after this point lands here with a nonzero value.
    if (setjmp(png_jmpbuf(png))) return false;
    png_init_io(png, file);
    png_read_info(png, info);
    int bitDepth = 0;
    png_get_IHDR(png, info, &r.width, &r.height, &bitDepth, &r.colourType, nullptr, nullptr, nullptr);
    if (r.sizeProblem && *r.sizeProblem) {
        // Header sizes above INT32_MAX are clamped so the callback's signed arguments cannot go
        // negative.
        r.refusal = (*r.sizeProblem)(int32_t(std::min<png_uint_32>(r.width, INT32_MAX)),
                                     int32_t(std::min<png_uint_32>(r.height, INT32_MAX)));
        if (!r.refusal.empty()) {
            r.sizeRefused = true;
            return false;
        }
    }
    r.trns = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    // Entries the tRNS chunk does not cover stay fully opaque: a chunk with 3 alphas leaves
    // entries 3 to 255 at 255.
    r.alphas.fill(255);
    if (r.colourType == PNG_COLOR_TYPE_PALETTE) {
        png_bytep alphas = nullptr;
        int alphaCount = 0;
        if (r.trns && png_get_tRNS(png, info, &alphas, &alphaCount, nullptr) && alphas) {
            std::copy_n(alphas, std::min(alphaCount, 256), r.alphas.begin());
        }
        png_set_packing(png);  // 1, 2, 4-bit indices to one byte each, values kept
        png_colorp colours = nullptr;
        int count = 0;
        if (png_get_PLTE(png, info, &colours, &count) & PNG_INFO_PLTE) {
            r.paletteSize = std::min(count, 256);
            for (int i = 0; i < r.paletteSize; ++i) {
                r.palette[i * 3] = colours[i].red;
                r.palette[i * 3 + 1] = colours[i].green;
                r.palette[i * 3 + 2] = colours[i].blue;
            }
        }
    } else {
        // Every non-palette type ends as 8-bit RGBA. 16-bit samples are cut to 8, grey becomes
        // three equal channels, and a missing alpha is filled with 255 after the colour. A 16-bit
        // grey row 10 pixels wide therefore decodes to 40 bytes.
        png_set_strip_16(png);
        png_set_expand(png);  // low-bit greys to 8 bits, tRNS to alpha
        png_set_gray_to_rgb(png);
        png_set_add_alpha(png, 0xff, PNG_FILLER_AFTER);
    }
    // Makes libpng run interlaced images through all their passes, so png_read_image yields
    // finished rows.
    png_set_interlace_handling(png);
    // Applies the transforms to the info, so the row size read next is that of the transformed
    // rows.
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

bool WritePng(std::FILE* file, int width, int height, const uint8_t* rgb, std::ptrdiff_t stride,
              std::string& error) {
    if (width <= 0 || height <= 0 || stride < std::ptrdiff_t(width) * 3) {
        error = "bad image size";
        return false;
    }
    return Write(file, width, height, PNG_FORMAT_RGB, rgb, stride, nullptr, error);
}

bool WritePalettePng(std::FILE* file, int width, int height, const uint8_t* indices, std::ptrdiff_t stride,
                     const uint8_t* palette, std::string& error) {
    if (width <= 0 || height <= 0 || stride < std::ptrdiff_t(width)) {
        error = "bad image size";
        return false;
    }
    return Write(file, width, height, PNG_FORMAT_RGB_COLORMAP, indices, stride, palette, error);
}

bool EncodePng(int width, int height, const uint8_t* rgb, std::vector<uint8_t>& png, std::string& error) {
    return Encode(width, height, PNG_FORMAT_RGB, rgb, nullptr, png, error);
}

bool EncodePalettePng(int width, int height, const uint8_t* indices, const uint8_t* palette,
                      std::vector<uint8_t>& png, std::string& error) {
    return Encode(width, height, PNG_FORMAT_RGB_COLORMAP, indices, palette, png, error);
}

bool EncodePicturePng(const Picture& picture, std::vector<uint8_t>& png, std::string& error) {
    uint8_t palette[768];
    for (int i = 0; i < 768; ++i) palette[i] = Picture::To8Bit(picture.dac[size_t(i)]);
    return EncodePalettePng(picture.width, picture.height, picture.pixels.data(), palette, png, error);
}

bool ReadPng(const std::string& path, PngPicture& picture, std::string& error,
             const std::function<std::string(int32_t width, int32_t height)>& sizeProblem) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
        error = std::string("cannot open it: ") + std::strerror(errno);
        return false;
    }
    png_byte signature[8] = {};
    // The signature is checked by hand first, so a file that is not PNG at all gets its own
    // message before libpng is set up.
    if (std::fread(signature, 1, 8, file) != 8 || png_sig_cmp(signature, 0, 8) != 0) {
        std::fclose(file);
        error = "not a PNG file";
        return false;
    }
    PngRows r;
    r.sizeProblem = &sizeProblem;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &r, OnError, OnWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        std::fclose(file);
        error = "out of memory";
        return false;
    }
    // Tells libpng the eight signature bytes were already read, so it does not expect them again.
    png_set_sig_bytes(png, 8);
    // Our pictures are at most 640 wide; anything far beyond is refused by
    // size first, but keep libpng from allocating for absurd headers.
    png_set_user_limits(png, 65535, 65535);
    const bool ok = ReadRows(file, png, info, r);
    // The libpng structures are torn down in both outcomes; the decoded bytes live on in r, which
    // ReadRows filled in this frame.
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

    // Reset so nothing from an earlier picture held in the same object survives.
    picture = PngPicture{};
    picture.width = int32_t(r.width);
    picture.height = int32_t(r.height);
    const size_t pixels = size_t(r.width) * r.height;
    if (r.colourType == PNG_COLOR_TYPE_PALETTE) {
        picture.indexed = true;
        picture.indices.resize(pixels);
        for (png_uint_32 y = 0; y < r.height; ++y) {
            // After packing, a palette row holds one byte per pixel, so the first width bytes of
            // each row are the indices.
            std::copy_n(r.rows[y], r.width, picture.indices.begin() + ptrdiff_t(y) * r.width);
        }
        picture.palette = r.palette;
        picture.paletteSize = r.paletteSize;
        picture.alphas = r.alphas;
        return true;
    }
    picture.rgba.resize(pixels * 4);
    for (png_uint_32 y = 0; y < r.height; ++y) {
        std::copy_n(r.rows[y], size_t(r.width) * 4, picture.rgba.begin() + ptrdiff_t(y) * r.width * 4);
    }
    // grey and alpha describe the file, not the decoded rows, which are RGBA here. A file without
    // a palette that has a tRNS chunk counts as having alpha.
    picture.grey = (r.colourType & PNG_COLOR_MASK_COLOR) == 0;
    picture.alpha = (r.colourType & PNG_COLOR_MASK_ALPHA) != 0 || r.trns;
    return true;
}

}  // namespace host
