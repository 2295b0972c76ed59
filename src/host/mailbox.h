// The hand-off of pictures from the show's thread to the host's thread.
// The host asks for a picture; only then does the show copy one, at its next
// present point. Asking and quitting share one atomic word, so a present point
// that has nothing to do costs one atomic load.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "host/picture.h"

namespace host {

enum Request : uint32_t {
    kWantPicture = 1u << 0,
    kQuit = 1u << 1,
};

class FrameMailbox {
public:
    uint32_t Requests() const { return requests_.load(std::memory_order_acquire); }
    void Ask() { requests_.fetch_or(kWantPicture, std::memory_order_acq_rel); }
    void RequestQuit() { requests_.fetch_or(kQuit, std::memory_order_acq_rel); }

    // Show's thread: fill the returned picture, then Publish. The picture is the
    // show's own until Publish.
    Picture& Fill() { return filling_; }
    void Publish();

    // Host's thread: if a new picture was published since the last call, swap it
    // into `shown` and return true.
    bool Take(Picture& shown);

private:
    std::atomic<uint32_t> requests_{0};
    std::mutex mutex_;
    Picture filling_;
    Picture ready_;
    bool fresh_ = false;
};

}  // namespace host
