// The show on the virtual host, recorded: every frame and every sample of
// virtual time, into a video file, PNG frames, a WAV file.
#pragma once

#include <cstdint>
#include <string>

namespace capture {

struct Options {
    std::string output;       // the video file; may be empty with --png or --wav
    std::string dataDir;      // the show's files; empty: the current directory
    bool lossless = false;
    bool crt = false;          // the window's CRT look
    std::string pngDir;
    std::string wavPath;
    std::string rawDir;       // raw frames and samples, for the benchmark
    int width = 1440, height = 1080;
    int fps = 0;              // 0: the machine's frame rate
    std::string keys;         // a key script, or "@FILE"; empty: the default script
    double until = 0;         // seconds of virtual time; 0: no limit
    bool whole = false;
    bool quiet = false;
    bool force = false;
    int machineRate = 70;     // whole frames a second the virtual PC draws
};

// Reads KESTREL_FRAME_LIMIT as the window does; false with a message when it
// is not a pace the capture can record.
bool MachineRateFromEnv(int& rate, std::string& error);

// Runs the capture; the exit code (0 done, 1 failed, 130 interrupted). One
// line on stderr says why when it fails; nothing half written is left.
int Run(const Options& options);

}  // namespace capture
