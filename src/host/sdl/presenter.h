// How the window turns the virtual PC's picture into pixels on the screen.
// The OpenGL presenter uploads the 8-bit picture and its palette and does the
// palette lookup, the sharp scaling and the CRT look in a shader; the SDL
// renderer presenter is the fallback where OpenGL cannot be had. Both draw
// where LayOutPicture says. Only the window host's files include this.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/image/layout.h"
#include "host/picture.h"

struct SDL_Window;
union SDL_Event;

namespace host {

struct DrawSettings {
    bool aspect4x3 = true;      // 320x200 and text mode at 4:3
    bool integerScale = false;  // whole multiples only
    bool crt = false;           // scan lines and a soft beam
};

class Presenter {
public:
    virtual ~Presenter() = default;
    virtual const char* Name() const = 0;
    // A new picture to show from now on. Invalid sizes show black.
    virtual void Upload(const Picture& picture) = 0;
    // Draws the last uploaded picture into the back buffer, black around it.
    virtual void Draw(const DrawSettings& settings) = 0;
    // The back buffer as RGB rows, top first; call after Draw, before Present.
    virtual bool ReadBack(int& width, int& height, std::vector<uint8_t>& rgb, std::string& error) = 0;
    // Shows the back buffer (waits for the display's refresh where vsync does).
    virtual void Present() = 0;
    // Still drawing the last picture: a host on one thread skips a refresh
    // rather than wait for the GPU (a software one can take longer than a
    // frame), so the machine keeps its pace and the pictures follow the GPU's.
    virtual bool Busy() { return false; }
    // The renderer's device events; true when the picture must be drawn again.
    virtual bool HandleEvent(const SDL_Event&) { return false; }
};

// Nothing, with the reason in `why`, where the window has no OpenGL 3.3
// context to give or the shader does not build.
std::unique_ptr<Presenter> MakeGlPresenter(SDL_Window* window, std::string& why);
std::unique_ptr<Presenter> MakeRendererPresenter(SDL_Window* window, std::string& why);

// 256 palette entries as 0xAARRGGBB, as the window shows them.
void PaletteToArgb(const std::array<uint8_t, 768>& dac, uint32_t out[256]);

// The picture's own size is valid for showing.
bool ShowablePicture(const Picture& picture);

}  // namespace host
