// kestrel-capture: the show rendered offline into a video file with its music.
#include <cstdio>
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
    return capture::Run(options);
}
