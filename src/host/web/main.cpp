// The show in a web page. The page starts it after the visitor's first key or
// click (browsers start sound only then), with the machine's settings in the
// environment, taken from the page's address; it may start it again after it
// ends, with the visitor's own files in place of the show's.
#include <emscripten.h>
#include <unistd.h>

#include <cstdio>

#include "host/settings.h"
#include "host/web/web_host.h"
#include "main/program.h"

namespace {
host::WebHost* gRunning = nullptr;
}

extern "C" {

// Runs the show to its end and gives its exit code (the page calls it as an
// asynchronous function: it gives the page its turns while it runs).
EMSCRIPTEN_KEEPALIVE int kestrel_web_run() {
    if (gRunning) return 1;
    host::WindowSettings settings = host::WindowSettingsFromEnv();
    // A big screen with a broken script would sit waiting for keys that never
    // come: better to say so before the show starts.
    if (!settings.keysError.empty()) {
        std::fprintf(stderr, "kestrel: %s\n", settings.keysError.c_str());
        return 1;
    }
    // The show's files, ours or the visitor's, are in /show.
    if (::chdir("/show") != 0) {
        std::fprintf(stderr, "kestrel: the page has no folder of the show's files\n");
        return 1;
    }
    host::WebHost web(std::move(settings));
    gRunning = &web;
    int code = 1;
    try {
        code = web.Run([&web] { return kestrel::RunShow(web); });
    } catch (...) {
        std::fprintf(stderr, "kestrel: the show ended unexpectedly\n");
    }
    gRunning = nullptr;
    return code;
}

// Ends the running show in order, as closing the window does.
EMSCRIPTEN_KEEPALIVE void kestrel_web_quit() {
    if (gRunning) gRunning->RequestQuit();
}

EMSCRIPTEN_KEEPALIVE void kestrel_web_pause() {
    if (gRunning) gRunning->TogglePause();
}

EMSCRIPTEN_KEEPALIVE void kestrel_web_screenshot() {
    if (gRunning) gRunning->RequestScreenshot();
}

// Whole frames the machine has made in this run, for the page's figures.
EMSCRIPTEN_KEEPALIVE double kestrel_web_frames() { return gRunning ? double(gRunning->FramesMade()) : 0; }

// The machine's own time in this run, in milliseconds.
EMSCRIPTEN_KEEPALIVE double kestrel_web_machine_ms() { return gRunning ? double(gRunning->NowNs()) / 1e6 : 0; }

}  // extern "C"

int main() { return 0; }
