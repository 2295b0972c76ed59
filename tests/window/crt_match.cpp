// The video capture's CRT look against the window's: the same pictures drawn
// by the OpenGL presenter in a real window (run under Xvfb, where Mesa draws)
// and by CrtLook on the processor must agree to within rounding.
//   crt_match        exit 0 when every case agrees, 1 when one does not, 77 without OpenGL
#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "host/image/crt_look.h"
#include "host/image/layout.h"
#include "host/picture.h"
#include "host/sdl/presenter.h"

namespace {

// Stripes one pixel wide, bars, a gradient and dark and bright single
// pixels: the beam's width, its sweep across columns and the palette all show.
host::Picture TestPicture(int w, int h) {
    host::Picture p;
    p.width = w;
    p.height = h;
    p.stretchTo4x3 = true;
    p.pixels.resize(size_t(w) * size_t(h));
    uint32_t seed = 12345;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            seed = seed * 1103515245u + 12345u;
            uint8_t v;
            if (x < w / 4) v = uint8_t((x & 1) ? 255 : 0);
            else if (x < w / 2) v = uint8_t(y * 255 / (h - 1));
            else if (x < 3 * w / 4) v = uint8_t(((x / 7) + (y / 5)) & 1 ? 200 : 30);
            else v = uint8_t(seed >> 24);
            p.pixels[size_t(y) * size_t(w) + size_t(x)] = v;
        }
    for (int i = 0; i < 256; ++i) {
        p.dac[size_t(3 * i)] = uint8_t(i >> 2);
        p.dac[size_t(3 * i + 1)] = uint8_t((i * 7) & 63);
        p.dac[size_t(3 * i + 2)] = uint8_t(63 - (i >> 2));
    }
    return p;
}

struct Case {
    int picW, picH, winW, winH;
};

}  // namespace

int main() {
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "crt_match: no video: %s\n", SDL_GetError());
        return 77;
    }
    int failed = 0;
    // The capture's default frame for each mode, and windows where the look
    // is partly faded (fewer than 3 pixels a line).
    const Case cases[] = {{320, 200, 1440, 1080}, {640, 480, 1440, 1080}, {720, 400, 1440, 1080},
                          {320, 200, 960, 720},   {640, 480, 1024, 768}};
    for (const Case& c : cases) {
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
        SDL_Window* window = SDL_CreateWindow("crt", 0, 0, c.winW, c.winH, SDL_WINDOW_OPENGL);
        if (!window) {
            std::fprintf(stderr, "crt_match: no window: %s\n", SDL_GetError());
            return 77;
        }
        std::string why;
        std::unique_ptr<host::Presenter> gl = host::MakeGlPresenter(window, why);
        if (!gl) {
            std::fprintf(stderr, "crt_match: no OpenGL presenter: %s\n", why.c_str());
            SDL_DestroyWindow(window);
            return 77;
        }
        const host::Picture picture = TestPicture(c.picW, c.picH);
        gl->Upload(picture);
        host::DrawSettings settings;
        settings.crt = true;
        gl->Draw(settings);
        int w = 0, h = 0;
        std::vector<uint8_t> shown;
        if (!gl->ReadBack(w, h, shown, why) || w != c.winW || h != c.winH) {
            std::fprintf(stderr, "crt_match: read back %dx%d: %s\n", w, h, why.c_str());
            return 1;
        }

        const host::ScreenRect d = host::LayOutPicture(c.picW, c.picH, true, w, h, false).dest;
        uint32_t colour[256];
        host::PaletteToArgb(picture.dac, colour);
        std::vector<uint8_t> mine(size_t(d.w) * size_t(d.h) * 4);
        host::CrtLook look;
        look.Draw(picture.pixels.data(), c.picW, c.picH, colour, d.w, d.h, mine.data(), d.w * 4);

        int worst = 0;
        double sum = 0;
        for (int y = 0; y < d.h; ++y)
            for (int x = 0; x < d.w; ++x)
                for (int k = 0; k < 3; ++k) {
                    const int a = shown[(size_t(y + d.y) * size_t(w) + size_t(x + d.x)) * 3 + size_t(k)];
                    const int b = mine[(size_t(y) * size_t(d.w) + size_t(x)) * 4 + size_t(2 - k)];
                    worst = std::max(worst, std::abs(a - b));
                    sum += std::abs(a - b);
                }
        const double mean = sum / (double(d.w) * d.h * 3);
        // The shader works in 32-bit floats and an 8-bit framebuffer, the
        // processor in fixed point: a level or two apart, never a pattern.
        const bool ok = worst <= 2 && mean <= 0.3;
        std::printf("%s %dx%d in %dx%d (%dx%d at %d,%d): largest difference %d, mean %.3f\n", ok ? "ok  " : "FAIL",
                    c.picW, c.picH, c.winW, c.winH, d.w, d.h, d.x, d.y, worst, mean);
        if (!ok) failed = 1;
        gl.reset();
        SDL_DestroyWindow(window);
    }
    SDL_Quit();
    return failed;
}
