// What the real-window test needs beside the program: a module to play,
// and looks at what came out (a screenshot, the audio the device wrote).
//   window_test_tool files DIR          writes the show's three files there:
//                                       banded pictures, a short audible
//                                       module and a text
//   window_test_tool files DIR title    the same with a quick module: the five
//                                       logos pass in about three seconds,
//                                       then the title holds for 20 seconds
//   window_test_tool png FILE MIN-GREY  prints width, height and the number
//                                       of grey pixels at least that bright
//   window_test_tool peak FILE [FROM TO] prints the peak of 16-bit samples
//                                       (of the bytes FROM to TO)
//   window_test_tool close WINDOW        asks the window to close, as a
//                                       window manager would
#include <X11/Xlib.h>
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "s3m/s3m_writer.h"
#include "support/archive_writer.h"

namespace {

int Png(const char* path, int minGrey) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path)) {
        std::fprintf(stderr, "window_test_tool: %s: %s\n", path, image.message);
        return 2;
    }
    image.format = PNG_FORMAT_RGB;
    std::vector<png_byte> pixels(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
        std::fprintf(stderr, "window_test_tool: %s: %s\n", path, image.message);
        return 2;
    }
    long matching = 0;
    for (size_t i = 0; i + 2 < pixels.size(); i += 3)
        matching += pixels[i] == pixels[i + 1] && pixels[i + 1] == pixels[i + 2] && pixels[i] >= minGrey;
    std::printf("%u %u %ld\n", image.width, image.height, matching);
    return 0;
}

// The bytes from `from` to `to` (the end when negative).
int Peak(const char* path, long from, long to) {
    std::FILE* f = std::fopen(path, "rb");
    if (!f) {
        std::perror(path);
        return 2;
    }
    if (from > 0) std::fseek(f, from & ~1L, SEEK_SET);
    int peak = 0;
    long samples = 0;
    int16_t buffer[4096];
    size_t n;
    long left = to < 0 ? -1 : std::max(0L, to - from) / 2;
    while (left != 0 && (n = std::fread(buffer, 2, left < 0 ? 4096 : size_t(std::min(left, 4096L)), f)) > 0) {
        if (left > 0) left -= long(n);
        for (size_t i = 0; i < n; ++i) peak = std::max(peak, std::abs(int(buffer[i])));
        samples += long(n);
    }
    std::fclose(f);
    std::printf("%d %ld\n", peak, samples);
    return 0;
}

}  // namespace

// What a window manager sends when the user closes a window: the
// WM_DELETE_WINDOW message (xdotool here is too old to send it).
int Close(unsigned long window) {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return 2;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = long(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    const bool sent = XSendEvent(display, window, False, NoEventMask, &event) != 0;
    XCloseDisplay(display);
    return sent ? 0 : 1;
}

int main(int argc, char** argv) {
    if ((argc == 3 || (argc == 4 && std::strcmp(argv[3], "title") == 0)) && std::strcmp(argv[1], "files") == 0) {
        namespace ts = testing_support;
        const std::string dir = argv[2];
        std::string text;
        for (int i = 0; i < 40; ++i) text += "A A A A\n";
        ts::S3mSong song = ts::TestSong({0, 1, 2, 3, 4, 5, 6, 7}, 8);
        if (argc == 4) {
            // A logo lasts one order, and at one tick a row, tempo 255, an
            // order passes in 0.63 s. The title is the next order; its first
            // row, at speed 255 and tempo 32, lasts 20 s.
            song = ts::TestSong({0, 1, 2, 3, 4, 5, 6, 7}, 8, 1, 255);
            song.patterns[5].rows[0].push_back({.channel = 1, .command = 'A', .info = 255});
            song.patterns[5].rows[0].push_back({.channel = 2, .command = 'T', .info = 32});
        }
        const bool ok = ts::WriteFile(dir + "/kestrel.dat", ts::DefaultArchive()) &&
                        ts::WriteFile(dir + "/kestrel.s3m", ts::WriteS3m(song)) &&
                        ts::WriteFile(dir + "/kestrel.inv", std::vector<uint8_t>(text.begin(), text.end()));
        return ok ? 0 : 2;
    }
    if (argc == 3 && std::strcmp(argv[1], "close") == 0) return Close(std::strtoul(argv[2], nullptr, 0));
    if (argc == 4 && std::strcmp(argv[1], "png") == 0) return Png(argv[2], std::atoi(argv[3]));
    if (argc == 3 && std::strcmp(argv[1], "peak") == 0) return Peak(argv[2], 0, -1);
    if (argc == 5 && std::strcmp(argv[1], "peak") == 0) return Peak(argv[2], std::atol(argv[3]), std::atol(argv[4]));
    std::fprintf(stderr, "usage: window_test_tool files DIR [title] | png FILE MIN-GREY | peak FILE [FROM TO] | close WINDOW\n");
    return 2;
}
