// The fallback presenter on SDL's renderer: the CPU turns indices into
// colours, SDL scales. No CRT look here.
#include <SDL.h>

#include <algorithm>

#include "host/image/colour_convert.h"
#include "host/sdl/presenter.h"

namespace host {

// Packs each of the 256 DAC triples into one opaque ARGB8888 word. Alpha 0xFF goes in the top
// byte, then red, green and blue, each read from dac[3*i], dac[3*i+1] and dac[3*i+2] and passed
// through Picture::To8Bit.
void PaletteToArgb(const std::array<uint8_t, 768>& dac, uint32_t out[256]) {
    for (int i = 0; i < 256; ++i)
        out[i] = 0xFF000000u | uint32_t(Picture::To8Bit(dac[3 * i])) << 16 |
                 uint32_t(Picture::To8Bit(dac[3 * i + 1])) << 8 | Picture::To8Bit(dac[3 * i + 2]);
}

// A picture is drawn only if both sides are positive and within Picture's maximum size, and the
// buffer holds at least width*height indices. A 320x200 picture needs 64000 bytes; any bytes
// beyond that are ignored.
bool ShowablePicture(const Picture& p) {
    return p.width > 0 && p.height > 0 && p.width <= Picture::kMaxWidth && p.height <= Picture::kMaxHeight &&
           p.pixels.size() >= size_t(p.width) * p.height;
}

namespace {

// Keeps the converted picture in a streaming texture at its own size. When the window is not a
// whole multiple of it, a render-target texture holds the picture at a whole multiple, which is
// then smoothed to the window. Upload must have run before Draw has anything but black to show.
class RendererPresenter final : public Presenter {
public:
    explicit RendererPresenter(SDL_Renderer* renderer) : renderer_(renderer) {
        SDL_RendererInfo info;
        if (SDL_GetRendererInfo(renderer_, &info) == 0) {
            canTarget_ = info.flags & SDL_RENDERER_TARGETTEXTURE;
            // The smaller of the two limits bounds both sides of the intermediate texture in Draw.
            maxTexture_ = std::min(info.max_texture_width, info.max_texture_height);
        }
        // Used when the renderer reports no limit or its info cannot be read.
        if (maxTexture_ <= 0) maxTexture_ = 4096;
        // The window starts black until the first picture is drawn.
        SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
        SDL_RenderClear(renderer_);
        SDL_RenderPresent(renderer_);
    }
    ~RendererPresenter() override {
        DropTextures();
        SDL_DestroyRenderer(renderer_);
    }
    const char* Name() const override { return "SDL renderer"; }

    void Upload(const Picture& picture) override {
        // Any new picture makes the intermediate texture stale, even when the size stays the same.
        scaledFresh_ = false;
        const int w = picture.width, h = picture.height;
        if (!ShowablePicture(picture)) {
            pictureW_ = pictureH_ = 0;  // shown as a black screen
            return;
        }
        stretch_ = picture.stretchTo4x3;
        // The streaming texture is rebuilt only when the size changes. The sizes are zeroed first,
        // so a failed creation leaves Draw with nothing but the black clear.
        if (!picture_ || w != pictureW_ || h != pictureH_) {
            if (picture_) SDL_DestroyTexture(picture_);
            picture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, w, h);
            pictureW_ = pictureH_ = 0;
            if (!picture_) return;
            SDL_SetTextureScaleMode(picture_, SDL_ScaleModeNearest);
            SDL_SetTextureBlendMode(picture_, SDL_BLENDMODE_NONE);
            pictureW_ = w;
            pictureH_ = h;
        }
        uint32_t colour[256];
        PaletteToArgb(picture.dac, colour);
        void* texels = nullptr;
        int pitch = 0;
        if (SDL_LockTexture(picture_, nullptr, &texels, &pitch) != 0) return;
        const uint8_t* src = picture.pixels.data();
        auto* dst = static_cast<uint8_t*>(texels);
        // Without row padding the texture is one contiguous run of w*h texels and is filled in one
        // call. Otherwise each row of w indices is converted separately, with dst stepping by
        // pitch.
        if (pitch == w * 4) {
            ConvertIndexedToArgb(src, size_t(w) * h, colour, reinterpret_cast<uint32_t*>(dst));
        } else {
            for (int y = 0; y < h; ++y, src += w, dst += pitch)
                ConvertIndexedToArgb(src, size_t(w), colour, reinterpret_cast<uint32_t*>(dst));
        }
        SDL_UnlockTexture(picture_);
    }

    void Draw(const DrawSettings& settings) override {
        SDL_SetRenderTarget(renderer_, nullptr);
        SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
        SDL_RenderClear(renderer_);
        int outW = 0, outH = 0;
        SDL_GetRendererOutputSize(renderer_, &outW, &outH);
        // With no picture, or a window of zero size, only the black clear remains.
        if (!picture_ || pictureW_ <= 0 || outW <= 0 || outH <= 0) return;
        // The 4:3 stretch needs both the picture's own request and the user's setting.
        const bool crt = stretch_ && settings.aspect4x3;
        const ScreenLayout layout = LayOutPicture(pictureW_, pictureH_, crt, outW, outH, settings.integerScale);
        const SDL_Rect dest{layout.dest.x, layout.dest.y, layout.dest.w, layout.dest.h};
        // Example: a 320x200 picture with scaleX = scaleY = 3 gives a 960x600 intermediate. If
        // dest is 1440x1080 the layout is not whole, so the picture is first enlarged by nearest
        // neighbour to 960x600, then linearly to 1440x1080.
        const int sw = pictureW_ * layout.scaleX;
        const int sh = pictureH_ * layout.scaleY;
        const bool whole = sw == dest.w && sh == dest.h;
        // A plain nearest-neighbour copy is used when the layout is already an exact multiple,
        // when render targets are missing, or when the multiple exceeds the texture limit.
        if (whole || !canTarget_ || sw > maxTexture_ || sh > maxTexture_) {
            SDL_RenderCopy(renderer_, picture_, nullptr, &dest);
            return;
        }
        // Nearest-neighbour to whole multiples keeps every source pixel the
        // same size; only the last, small step is smoothed.
        if (!scaled_ || sw != scaledW_ || sh != scaledH_) {
            if (scaled_) SDL_DestroyTexture(scaled_);
            scaled_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, sw, sh);
            scaledW_ = scaled_ ? sw : 0;
            scaledH_ = scaled_ ? sh : 0;
            scaledFresh_ = false;
            if (scaled_) {
                SDL_SetTextureScaleMode(scaled_, SDL_ScaleModeLinear);
                SDL_SetTextureBlendMode(scaled_, SDL_BLENDMODE_NONE);
            }
        }
        // The intermediate is refilled only after a new upload, a size change or a target reset.
        // The window is made the target again straight after.
        if (scaled_ && !scaledFresh_ && SDL_SetRenderTarget(renderer_, scaled_) == 0) {
            SDL_RenderCopy(renderer_, picture_, nullptr, nullptr);
            SDL_SetRenderTarget(renderer_, nullptr);
            scaledFresh_ = true;
        }
        // If the intermediate could not be made or filled, the picture goes straight to dest
        // instead.
        SDL_RenderCopy(renderer_, scaled_ && scaledFresh_ ? scaled_ : picture_, nullptr, &dest);
    }

    // Reads the renderer's current output into rgb as tightly packed RGB24 rows of width*3 bytes,
    // resizing rgb to fit. On failure, error holds a message and false is returned.
    bool ReadBack(int& width, int& height, std::vector<uint8_t>& rgb, std::string& error) override {
        SDL_GetRendererOutputSize(renderer_, &width, &height);
        if (width <= 0 || height <= 0) {
            error = "the window has no size";
            return false;
        }
        rgb.resize(size_t(width) * height * 3);
        if (SDL_RenderReadPixels(renderer_, nullptr, SDL_PIXELFORMAT_RGB24, rgb.data(), width * 3) != 0) {
            error = SDL_GetError();
            return false;
        }
        return true;
    }

    void Present() override { SDL_RenderPresent(renderer_); }

    // Returns true only for the two render resets it handles. A lost target only needs the
    // intermediate refilled. A lost device leaves both textures to be rebuilt by the next Upload
    // and Draw.
    bool HandleEvent(const SDL_Event& event) override {
        if (event.type == SDL_RENDER_TARGETS_RESET) {
            scaledFresh_ = false;
            return true;
        }
        if (event.type == SDL_RENDER_DEVICE_RESET) {
            // Every texture is gone with the device: build them again.
            DropTextures();
            return true;
        }
        return false;
    }

private:
    // Besides freeing both textures, zeroes the sizes so that Upload recreates picture_ and Draw
    // recreates scaled_.
    void DropTextures() {
        if (scaled_) SDL_DestroyTexture(scaled_);
        if (picture_) SDL_DestroyTexture(picture_);
        scaled_ = picture_ = nullptr;
        pictureW_ = pictureH_ = scaledW_ = scaledH_ = 0;
        scaledFresh_ = false;
    }

    SDL_Renderer* renderer_;
    SDL_Texture* picture_ = nullptr;  // the picture in true colour, its own size
    SDL_Texture* scaled_ = nullptr;   // the picture at a whole multiple, for sharp scaling
    int pictureW_ = 0, pictureH_ = 0;
    int scaledW_ = 0, scaledH_ = 0;
    bool stretch_ = false;
    bool canTarget_ = false;
    bool scaledFresh_ = false;
    int maxTexture_ = 0;
};

}  // namespace

// Tries a renderer with vsync and render targets, then vsync alone, then no flags, and keeps the
// first that opens. If none opens, why holds SDL's error and the result is null.
std::unique_ptr<Presenter> MakeRendererPresenter(SDL_Window* window, std::string& why) {
    // Sharp scaling wants render targets; without them the picture is
    // enlarged with nearest-neighbour straight to the window.
    SDL_Renderer* renderer = nullptr;
    for (uint32_t want : {uint32_t(SDL_RENDERER_PRESENTVSYNC | SDL_RENDERER_TARGETTEXTURE),
                          uint32_t(SDL_RENDERER_PRESENTVSYNC), 0u}) {
        renderer = SDL_CreateRenderer(window, -1, want);
        if (renderer) break;
    }
    if (!renderer) {
        why = SDL_GetError();
        return nullptr;
    }
    return std::make_unique<RendererPresenter>(renderer);
}

}  // namespace host
