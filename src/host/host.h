// The outside world as the virtual PC sees it. One small contract per function;
// SdlHost is the real window, VirtualHost the deterministic one for tests.
#pragma once

#include <cstdint>
#include <string_view>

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

    // Called after every present point, once the picture (if one was asked
    // for) has been published. `snapshot` renders the screen as it is now; the
    // virtual host captures with it and advances time here.
    using SnapshotFn = void (*)(Picture&);
    virtual void Presented(PresentKind kind, SnapshotFn snapshot) {
        (void)kind;
        (void)snapshot;
    }

    KeyboardBuffer& Keys() { return keys_; }
    FrameMailbox& Mailbox() { return mailbox_; }

protected:
    KeyboardBuffer keys_;
    FrameMailbox mailbox_;
};

}  // namespace host
