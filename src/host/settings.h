// The virtual PC's settings, as the user gives them: environment variables
// for the window, the same names and refusals for the page's address (the
// browser host puts its URL parameters into the environment first).
#pragma once

#include <string>
#include <vector>

#include "host/key_script.h"

namespace host {

// The pace of the machine when nothing else is said: a PC that just kept up
// with the VGA's 70 Hz refresh.
constexpr int kDefaultFrameLimit = 70;

struct WindowSettings {
    int scale = 2;             // window size as a multiple of 640x480
    bool fullscreen = false;
    bool aspect4x3 = true;     // 320x200 and text mode shown at 4:3, as on a CRT
    bool integerScale = false; // whole multiples of the picture only
    int frameLimit = kDefaultFrameLimit;  // frames a second the machine can show, 0: no limit
    bool crt = false;          // scan lines and a soft beam
    bool openGl = true;        // present through OpenGL where it can be had
    bool stats = false;        // a line a second on stderr: pictures shown, frames made
    std::vector<ScriptedKey> keys;  // typed at their times of machine time
    std::string keysError;     // a bad KESTREL_KEYS: the show must not start
};

// KESTREL_SCALE, KESTREL_FULLSCREEN, KESTREL_ASPECT, KESTREL_INTEGER_SCALE,
// KESTREL_FRAME_LIMIT, KESTREL_CRT, KESTREL_GL, KESTREL_STATS, KESTREL_KEYS.
// A value that makes no sense gets one warning line on stderr and the
// default, except a key script, which is refused (`keysError`).
WindowSettings WindowSettingsFromEnv();

}  // namespace host
