// Reads a PNG and prints its size and how many of its pixels are grey at
// least as bright as asked: text of the DOS screen, however it was scaled.
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: png_probe FILE MIN-GREY\n");
        return 2;
    }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, argv[1])) {
        std::fprintf(stderr, "png_probe: %s: %s\n", argv[1], image.message);
        return 2;
    }
    image.format = PNG_FORMAT_RGB;
    std::vector<png_byte> pixels(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
        std::fprintf(stderr, "png_probe: %s: %s\n", argv[1], image.message);
        return 2;
    }
    const int minGrey = std::atoi(argv[2]);
    long matching = 0;
    for (size_t i = 0; i + 2 < pixels.size(); i += 3)
        matching += pixels[i] == pixels[i + 1] && pixels[i + 1] == pixels[i + 2] && pixels[i] >= minGrey;
    std::printf("%u %u %ld\n", image.width, image.height, matching);
    return 0;
}
