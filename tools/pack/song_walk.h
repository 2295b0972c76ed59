// The module as the show will hear it: played from its start with the
// show's own looping, following every jump, break and loop, while a model of
// the logos and the title waits for what each of them waits for (row 32, then
// a new song position). It says where that path goes wrong: a logo whose
// order ends before row 32, logos that fall out of step with the orders, an
// order the song never leaves, a loop the show would sit in for ever.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace pack {

struct SongFinding {
    bool problem = true;  // false: a note; the show works, but the organiser should know
    int order = 0;
    int row = 0;
    std::string what;     // what goes wrong and what to do
};

struct SongWalkOptions {
    // A path longer than this is cut there and reported: the show's own
    // ending, a module that loops, is found long before on any real module.
    double limitSeconds = 6 * 3600;
    // A stage that lasts longer than this gets a note.
    double slowStageSeconds = 120;
};

// `bytes` must be a module libopenmpt loads, with at least six orders; what
// the static order list says is the caller's to report first.
std::vector<SongFinding> WalkSong(std::span<const uint8_t> bytes, const SongWalkOptions& options = {});

}  // namespace pack
