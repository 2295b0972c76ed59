// Renders the pictures the way the show uses them, to look at: logos at the
// ends of their flicker, a wobble frame and a melted frame, the title at the
// ends of its pulse, and the invitation screen with text, warp and band.
#pragma once

#include <string>

#include "art/art.h"

namespace art {

void WritePreviews(const Artwork& artwork, const std::string& dir);

}  // namespace art
