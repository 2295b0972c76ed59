// Screenshots: the picture the virtual PC shows, at its own size with its
// palette as it is, and on request the window as shown. Files are numbered
// and never replace anything.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/picture.h"

namespace host {

// The window's pixels, RGB rows top first.
struct WindowImage {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
};

// The folder the program was started from where it can be written to;
// otherwise the user's pictures folder (as the desktop names it), or the
// home folder.
std::string ScreenshotFolder();

// Saves `picture` as an 8-bit palette PNG named kestrel-NNNN.png in `folder`,
// with the first number whose file does not exist yet, and with `window` also
// kestrel-NNNN-window.png. Returns the files written; on a failure nothing
// of the failed file is left and `error` says why.
std::vector<std::string> SaveScreenshot(const std::string& folder, const Picture& picture,
                                        const WindowImage* window, std::string& error);

}  // namespace host
