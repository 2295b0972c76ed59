// The capture's command line as users type it: the input cut into arguments
// at newline and NUL bytes. Whatever they say, the parser must end in one of
// its three ways, and a run it lets through must be one the capture can
// make: a frame size in range and even, a rate and a time limit in range,
// something to write. An argument "KESTREL_FRAME_LIMIT=..." sets that
// variable instead, so the machine's rate is fuzzed with the rest.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "capture/options.h"

namespace {

constexpr size_t kMaxArguments = 32;
constexpr std::string_view kRateVariable = "KESTREL_FRAME_LIMIT=";

bool AnyHolds(const std::vector<std::string>& args, const std::string& text) {
    for (const std::string& a : args)
        if (a.find(text) != std::string::npos) return true;
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::string> args{"kestrel-capture"};
    unsetenv("KESTREL_FRAME_LIMIT");
    std::string current;
    for (size_t i = 0; i <= size; ++i) {
        if (i < size && data[i] != '\n' && data[i] != '\0') {
            current += char(data[i]);
            continue;
        }
        if (current.starts_with(kRateVariable))
            setenv("KESTREL_FRAME_LIMIT", current.c_str() + kRateVariable.size(), 1);
        else if (args.size() <= kMaxArguments)
            args.push_back(current);
        current.clear();
    }
    std::vector<const char*> argv;
    for (const std::string& a : args) argv.push_back(a.c_str());
    argv.push_back(nullptr);

    capture::Options options;
    std::string message;
    switch (capture::ParseCommandLine(int(args.size()), argv.data(), options, message)) {
    case capture::ParseEnd::Done:
        // --help or --version: text for stdout, whole lines.
        if (message.empty() || message.back() != '\n') abort();
        break;
    case capture::ParseEnd::Fail:
        // One line for stderr.
        if (message.empty() || message.find('\n') != std::string::npos) abort();
        break;
    case capture::ParseEnd::Run:
        if (options.width < 16 || options.width > 7680 || options.height < 16 || options.height > 4320 ||
            options.width % 2 || options.height % 2)
            abort();
        // A size other than the default was written by the user, digit for
        // digit: a number read past its range and wrapped into it is not.
        if ((options.width != 1440 || options.height != 1080) &&
            (!AnyHolds(args, std::to_string(options.width)) || !AnyHolds(args, std::to_string(options.height))))
            abort();
        if (options.fps != 0 && (options.fps < 1 || options.fps > 1000)) abort();
        if (!(options.until >= 0 && options.until <= 1e6)) abort();  // NaN fails too
        if (options.machineRate < 1 || options.machineRate > 100000) abort();
        if (options.output.empty() && options.pngDir.empty() && options.wavPath.empty() && options.rawDir.empty())
            abort();
        break;
    default:
        abort();
    }
    return 0;
}
