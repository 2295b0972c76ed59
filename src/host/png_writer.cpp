/*
 * Writes PNG files through libpng's simplified API. WritePng and WritePalettePng check the size
 * and stride, then hand the rows to Write, which fills a png_image and writes it to an open stdio
 * stream.
 */
#include "host/png_writer.h"

#include <png.h>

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
    // A palette image always declares all 256 entries, so each index keeps its own colour.
    if (colormap) image.colormap_entries = 256;
    const bool ok = png_image_write_to_stdio(&image, file, 0, data, png_int_32(stride), colormap);
    if (!ok) error = image.message;
    // Releases libpng's internal state after its message has been copied out.
    png_image_free(&image);
    return ok;
}

}  // namespace

bool WritePng(std::FILE* file, int width, int height, const uint8_t* rgb, std::ptrdiff_t stride,
              std::string& error) {
    // Each row must hold at least its pixels: a width of 320 needs a stride of 960 or more.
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

}  // namespace host
