// Where a real-time host may take the screen's picture for its window: at a
// state the machine's screen holds between frames. A palette loaded right
// after a frame is the next frame's beginning (the logos load each frame's
// flash palette, then copy its pixels): taken there, the picture would show
// the last frame's pixels in the next frame's colours. Palettes loaded one
// after another, or before a wait (a fade, the title's pulse), are whole
// states of their own.
#pragma once

#include "host/picture.h"

namespace host {

class FrameBoundary {
public:
    bool MayTake(PresentKind kind) const { return !(kind == PresentKind::Palette && last_ == PresentKind::Frame); }
    void Passed(PresentKind kind) { last_ = kind; }

private:
    PresentKind last_ = PresentKind::Mode;
};

}  // namespace host
