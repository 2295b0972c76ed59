#include "host/picture.h"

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
    uint64_t h = 1469598103934665603ull;
    auto mix = [&h](uint8_t b) {
        h ^= b;
        h *= 1099511628211ull;
    };
    for (int v : {width, height})
        for (int i = 0; i < 4; ++i) mix(uint8_t(v >> (8 * i)));
    for (uint8_t b : pixels) mix(b);
    for (uint8_t b : dac) mix(b);
    return h;
}

}  // namespace host
