// The capture's command line, read into Options: a function of its own so
// that the fuzzer reaches exactly what users type.
#pragma once

#include <string>

#include "capture/capture.h"

namespace capture {

enum class ParseEnd {
    Run,    // options are complete: run the capture
    Done,   // --help or --version: `message` is the text for stdout, exit 0
    Fail,   // `message` is the one-line reason for stderr, exit 1
};

// Reads the arguments (argv[0] is the program's name) and KESTREL_FRAME_LIMIT.
ParseEnd ParseCommandLine(int argc, const char* const* argv, Options& options, std::string& message);

}  // namespace capture
