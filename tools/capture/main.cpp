// kestrel-capture: the show rendered offline into a video file with its music.
#include <cstdio>
#include <exception>
#include <string>

#include "capture/capture.h"
#include "capture/options.h"

int main(int argc, char** argv) {
    capture::Options options;
    std::string message;
    switch (capture::ParseCommandLine(argc, argv, options, message)) {
        case capture::ParseEnd::Done:
            std::fputs(message.c_str(), stdout);
            return 0;
        case capture::ParseEnd::Fail:
            std::fprintf(stderr, "kestrel-capture: %s\n", message.c_str());
            return 1;
        case capture::ParseEnd::Run:
            break;
    }
    // Anything unforeseen still ends with a line and exit code 1; the outputs'
    // temporary files go as the run unwinds.
    try {
        return capture::Run(options);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kestrel-capture: %s\n", e.what());
        return 1;
    }
}
