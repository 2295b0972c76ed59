// The whole show on the virtual host, built as WebAssembly and run under node:
// the same frames, sound positions and console bytes as the native build's
// committed trace, line for line.
//   node --no-experimental-fetch replay_web.js DATA_FOLDER EXPECTED_TRACE
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "replay/replay_trace.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: replay_web DATA_FOLDER EXPECTED_TRACE\n");
        return 2;
    }
    std::ifstream in(argv[2], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "replay_web: cannot read %s\n", argv[2]);
        return 2;
    }
    const std::string expected((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string actual = replay::ShowTrace(argv[1]);
    std::istringstream a(actual), e(expected);
    std::string la, le;
    int lines = 0;
    for (int line = 1;; ++line) {
        const bool ga = bool(std::getline(a, la)), ge = bool(std::getline(e, le));
        if (!ga && !ge) break;
        if (la != le || ga != ge) {
            std::printf("the WebAssembly show differs from the trace at line %d:\n  expected: %s\n  actual:   %s\n",
                        line, ge ? le.c_str() : "(end)", ga ? la.c_str() : "(end)");
            std::printf("0 passed, 1 failed\n");
            return 1;
        }
        ++lines;
    }
    std::printf("the WebAssembly show follows the trace: %d lines, every frame's hash the same\n", lines);
    return 0;
}
