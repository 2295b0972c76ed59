#include "host/picture.h"

// The state on the stack rather than from the heap.
#define XXH_STATIC_LINKING_ONLY
#include <xxhash.h>

namespace host {

const char* PresentKindName(PresentKind kind) {
    switch (kind) {
    case PresentKind::Frame: return "frame";
    case PresentKind::Clear: return "clear";
    case PresentKind::Palette: return "palette";
    case PresentKind::Mode: return "mode";
    case PresentKind::Text: return "text";
    case PresentKind::Idle: return "idle";
    }
    return "?";
}

uint64_t Picture::Hash() const {
    // The size as four little-endian bytes each, then the pixels, then the DAC.
    uint8_t size[8];
    for (int i = 0; i < 4; ++i) {
        size[i] = uint8_t(width >> (8 * i));
        size[4 + i] = uint8_t(height >> (8 * i));
    }
    XXH3_state_t state;
    XXH3_64bits_reset(&state);
    XXH3_64bits_update(&state, size, sizeof size);
    XXH3_64bits_update(&state, pixels.data(), pixels.size());
    XXH3_64bits_update(&state, dac.data(), dac.size());
    return XXH3_64bits_digest(&state);
}

}  // namespace host
