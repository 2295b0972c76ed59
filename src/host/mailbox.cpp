#include "host/mailbox.h"

#include <utility>

namespace host {

void FrameMailbox::Publish() {
    {
        std::lock_guard lock(mutex_);
        std::swap(filling_, ready_);
        fresh_ = true;
    }
    // Cleared after the swap so that the host never asks again before it has
    // the picture it asked for.
    requests_.fetch_and(~uint32_t(kWantPicture), std::memory_order_acq_rel);
}

bool FrameMailbox::Take(Picture& shown) {
    std::lock_guard lock(mutex_);
    if (!fresh_) return false;
    std::swap(ready_, shown);
    fresh_ = false;
    return true;
}

}  // namespace host
