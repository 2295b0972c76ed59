// A host for benchmarks: time stands still and nothing is shown; the
// mailbox is the real one.
#pragma once

#include "host/host.h"

class BenchHost : public host::Host {
public:
    uint64_t NowNs() override { return 0; }
    void Delay(uint32_t) override {}
    void Idle() override {}
    void ConsoleOut(std::string_view, bool) override {}
    std::vector<std::string> AudioDevices() override { return {}; }
    bool OpenAudio(const std::string&, bool, AudioFormat&, AudioRender, void*, std::string&) override { return false; }
    void CloseAudio() override {}
    uint64_t AudioFramesHeard() override { return 0; }
    bool StartTimer(uint32_t, TimerCallback, void*) override { return true; }
    void StopTimer() override {}
};
