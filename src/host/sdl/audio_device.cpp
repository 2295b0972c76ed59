#include "host/sdl/audio_device.h"

namespace host {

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
