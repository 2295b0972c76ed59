// The party's bird, drawn once and used in several pictures.
#pragma once

#include "art/canvas.h"

namespace art {

// A hovering kestrel seen from below, wings spread and raised, tail fanned.
// Design units: a box of 1000 x 1000 with the body on x = 500.
struct KestrelParts {
    Path head, body, wings, tail;
};
KestrelParts Kestrel();

// Masks of the bird scaled to `size` pixels for the design box's 1000 units,
// with the box's top left corner at (x, y) pixels.
struct KestrelMasks {
    Mask head, body, wings, tail, all;
    Mask wingTips;  // the dark primaries, part of wings
    Mask tailBand;  // the dark band near the tail's end, part of tail
    Mask eyes;
    Mask malar;     // the dark stripe under each eye
    Mask spots;     // the dark spots of the wing coverts
};
KestrelMasks KestrelAt(int w, int h, int x, int y, int size);

}  // namespace art
