// The outside world as the virtual PC sees it. One small contract per function;
// SdlHost is the real window, VirtualHost the deterministic one for tests.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/keyboard_buffer.h"
#include "host/mailbox.h"
#include "host/picture.h"

namespace host {

class Host {
public:
    virtual ~Host() = default;

    // Nanoseconds since the program started (virtual time on VirtualHost).
    virtual uint64_t NowNs() = 0;

    // Wait at least `ms` milliseconds (advances virtual time).
    virtual void Delay(uint32_t ms) = 0;

    // The show waits for a key or the clock: give the CPU away briefly, or on
    // the virtual host move time on to the next thing that can happen.
    virtual void Idle() = 0;

    // Console bytes already converted to UTF-8, for the terminal.
    virtual void ConsoleOut(std::string_view utf8, bool toStderr) = 0;

    // Whether a picture asked for is taken at this present point; when not,
    // the request waits for the next one.
    virtual bool MayServePicture(PresentKind kind) {
        (void)kind;
        return true;
    }

    // Called after every present point, once the picture (if one was asked
    // for) has been published. `snapshot` renders the screen as it is now; the
    // virtual host captures with it and advances time here.
    using SnapshotFn = void (*)(Picture&);
    virtual void Presented(PresentKind kind, SnapshotFn snapshot) {
        (void)kind;
        (void)snapshot;
    }

    // ---- Sound output ---------------------------------------------------------

    struct AudioFormat {
        int rate = 44100;         // frames a second
        int channels = 2;         // 1 or 2, interleaved 16-bit
        int bufferFrames = 1024;  // the device's buffer
    };
    // Fills `frames` frames on the audio thread. Must not block, allocate or throw.
    using AudioRender = void (*)(void* context, int16_t* out, int frames);

    // Names of the playback devices there are (may be empty).
    virtual std::vector<std::string> AudioDevices() = 0;
    // Starts output to `device` ("" is the system's default; `silent` plays
    // to nobody at the real-time pace). `format` comes back as obtained.
    // False, with `error` set, when the device cannot be opened.
    virtual bool OpenAudio(const std::string& device, bool silent, AudioFormat& format, AudioRender render,
                           void* context, std::string& error) = 0;
    // Stops output; no render call runs after it returns.
    virtual void CloseAudio() = 0;
    // How many frames of the output have reached the ear by now: exact on the
    // virtual host, estimated from the device's buffer on a real one. Never
    // more than have been rendered.
    virtual uint64_t AudioFramesHeard() = 0;

    // ---- Timer ------------------------------------------------------------------

    // Calls `callback` `rateMilliHz` / 1000 times a second, from the first
    // period after the call, until StopTimer. Must not block or throw. False
    // when the timer cannot run (the machine will not give it a thread).
    using TimerCallback = void (*)(void* context);
    virtual bool StartTimer(uint32_t rateMilliHz, TimerCallback callback, void* context) = 0;
    // No timer call runs after it returns.
    virtual void StopTimer() = 0;

    KeyboardBuffer& Keys() { return keys_; }
    FrameMailbox& Mailbox() { return mailbox_; }

protected:
    KeyboardBuffer keys_;
    FrameMailbox mailbox_;
};

}  // namespace host
