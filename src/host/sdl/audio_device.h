// An SDL audio device for the sound system's 16-bit output, as the window and
// the page both open one.
#pragma once

#include <SDL.h>

#include <string>

#include "host/host.h"

namespace host {

// Opens `device` ("" the default) for interleaved 16-bit samples at
// `format`'s rate and channels, with a buffer of the first power of two from
// `minFrames` that holds `format.bufferFrames` (at most `maxFrames`);
// `format.bufferFrames` comes back as obtained. The device starts paused. 0,
// with `error` set, when it cannot be opened.
// ALSA prints its own errors to the terminal, eight lines of them on a
// machine without a sound card, before our one line that says the show plays
// without sound. Call before SDL's audio starts; the reason still reaches us
// through SDL's error.
void SilenceAlsaErrorPrinter();

SDL_AudioDeviceID OpenAudioDevice(const std::string& device, Host::AudioFormat& format, int minFrames, int maxFrames,
                                  SDL_AudioCallback callback, void* userdata, std::string& error);

}  // namespace host
