#include "host/sdl/audio_device.h"

#if defined(__linux__) && !defined(__EMSCRIPTEN__)
#include <dlfcn.h>
#endif

namespace host {

#if defined(__linux__) && !defined(__EMSCRIPTEN__)
namespace {
void IgnoreAlsaError(const char*, int, const char*, int, const char*, ...) {}
}  // namespace

void SilenceAlsaErrorPrinter() {
    // SDL loads libasound itself, later; loading it first gives SDL the same
    // library, with our handler in place. It stays loaded for the handler's
    // sake. No libasound, no ALSA, nothing to silence.
    static const bool done = [] {
        void* alsa = dlopen("libasound.so.2", RTLD_NOW | RTLD_GLOBAL);
        if (!alsa) return false;
        using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
        using SetHandler = int (*)(Handler);
        if (auto set = reinterpret_cast<SetHandler>(dlsym(alsa, "snd_lib_error_set_handler"))) set(&IgnoreAlsaError);
        return true;
    }();
    (void)done;
}
#else
void SilenceAlsaErrorPrinter() {}
#endif

SDL_AudioDeviceID OpenAudioDevice(const std::string& device, Host::AudioFormat& format, int minFrames, int maxFrames,
                                  SDL_AudioCallback callback, void* userdata, std::string& error) {
    SDL_AudioSpec want{}, have{};
    want.freq = format.rate;
    want.format = AUDIO_S16SYS;
    want.channels = Uint8(format.channels);
    int samples = minFrames;
    while (samples < format.bufferFrames && samples < maxFrames) samples *= 2;
    want.samples = Uint16(samples);
    want.callback = callback;
    want.userdata = userdata;
    const SDL_AudioDeviceID id = SDL_OpenAudioDevice(device.empty() ? nullptr : device.c_str(), 0, &want, &have, 0);
    if (id == 0) {
        error = SDL_GetError();
        return 0;
    }
    format.bufferFrames = have.samples;
    return id;
}

}  // namespace host
