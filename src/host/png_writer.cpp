#include "host/png_writer.h"

#include <png.h>

namespace host {

// libpng's simplified interface reports errors in the image structure instead
// of longjmp-ing through our frames, which C++ objects would not survive.
bool WritePng(std::FILE* file, int width, int height, const uint8_t* rgb, std::ptrdiff_t stride,
              std::string& error) {
    if (width <= 0 || height <= 0 || stride < std::ptrdiff_t(width) * 3) {
        error = "bad image size";
        return false;
    }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = png_uint_32(width);
    image.height = png_uint_32(height);
    image.format = PNG_FORMAT_RGB;
    const bool ok = png_image_write_to_stdio(&image, file, 0, rgb, png_int_32(stride), nullptr);
    if (!ok) error = image.message;
    png_image_free(&image);
    return ok;
}

}  // namespace host
