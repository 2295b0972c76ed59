// Any picture an organiser brings, fitted to its entry's role: a logo
// becomes an intensity picture through a dark-to-bright ramp of its own
// colours, the title a 256-colour picture, and the invitation screen's four
// pictures share one palette (the warp ramp 0..198, the font 199..215, the
// band 216..255). Pictures that already keep to their role pass unchanged.
// The colour work is libimagequant's.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "host/image/png_writer.h"
#include "pcx_codec.h"

namespace pack {

// One picture as read from the organiser's folder: a palette PNG or PCX
// (indexed), or any other PNG (RGBA).
using Source = host::PngPicture;

// A PCX file's picture as a Source.
Source FromPicture(const Picture& picture);

struct Fitted {
    Picture picture;
    std::string note;  // what was done to it, empty when nothing
};

// Fits the ten sources. With `strict`, a picture that would need fitting is
// refused instead: its problem goes to `problems` ("NN-Name: ...") and the
// picture is left out. Sizes must have been checked already.
std::array<Fitted, 10> FitAll(const std::array<Source, 10>& sources, bool strict, std::vector<std::string>& problems);

}  // namespace pack
