// The committed trace's text for a whole show from `dataFolder`: one line per
// frame (and per palette load where colours are the effect), the exit code and
// everything the show wrote to its console.
#pragma once

#include <string>

namespace replay {

std::string ShowTrace(const std::string& dataFolder);

}  // namespace replay
