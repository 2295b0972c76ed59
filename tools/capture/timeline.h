// The show's virtual time made into a video's frames and samples: when the
// recording begins and ends, which picture each frame shows, where each
// sample falls. The frames and samples go to the outputs (sinks), in order.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "capture/capture.h"
#include "capture/frame_maker.h"
#include "capture/key_plan.h"
#include "capture/progress.h"
#include "capture/sink.h"
#include "host/picture.h"
#include "host/virtual/virtual_host.h"

struct SwrContext;

namespace capture {

class Timeline {
public:
    // `interrupt` turns non-zero when the user asks the run to stop.
    Timeline(const Options& options, host::VirtualHost& host, std::vector<Sink*> sinks, KeyPlan& keys,
             ProgressLine& progress, const std::atomic<int>& interrupt);
    ~Timeline();
    Timeline(const Timeline&) = delete;
    Timeline& operator=(const Timeline&) = delete;

    // The virtual host's two streams, as they come.
    void OnPicture(const host::Picture& picture, host::PresentKind kind, uint64_t time);
    void OnAudio(const int16_t* samples, int frames);

    // The show has ended at `time` (or was stopped earlier): the rest of the
    // picture and sound up to the end, and the outputs finished. False with
    // Error() when something failed.
    bool Finish(uint64_t time);

    const std::string& Error() const { return error_; }
    bool Interrupted() const { return interrupted_; }
    // The show got as far as its first graphics frame (the first logo).
    bool ReachedShow() const { return reachedShow_; }
    // The capture ended the show (--until, or a script that would not).
    bool EndedTheShow() const { return quitAsked_; }

private:
    class Converter;

    uint64_t FrameTime(uint64_t k) const;
    void Begin(uint64_t t0);
    void Stop(uint64_t time);
    void EmitBefore(uint64_t time);
    void Emit();
    void Place(uint64_t absolute, const int16_t* samples, int frames);
    void PadAudioTo(uint64_t count);
    void WriteSamples(const int16_t* samples, int frames);
    void FlushSegment();
    void Fail(const std::string& why);

    const Options& options_;
    host::VirtualHost& host_;
    std::vector<Sink*> sinks_;
    KeyPlan& keys_;
    ProgressLine& progress_;
    const std::atomic<int>& interrupt_;
    std::unique_ptr<FrameMaker> frames_;  // null when no output takes pictures
    host::Picture shown_;

    std::string error_;
    bool failed_ = false, interrupted_ = false;
    uint64_t framePeriod_ = 0;
    uint64_t limit_ = UINT64_MAX;
    bool started_ = false, ended_ = false, reachedShow_ = false, quitAsked_ = false;
    uint64_t t0_ = 0, end_ = 0;
    uint64_t nextFrame_ = 0;
    uint64_t inInvitationSince_ = 0;

    uint64_t audioBase_ = 0;  // the output's first sample, in samples from the program's start
    uint64_t audioWritten_ = 0;
    std::vector<int16_t> pending_;  // samples from before the first frame
    uint64_t pendingStart_ = 0;
    std::unique_ptr<Converter> converter_;
    // The show's current opening of its audio output.
    uint64_t segmentStart_ = 0, segmentAbsolute_ = 0, segmentOut_ = 0;
    int segmentRate_ = 0, segmentChannels_ = 0;
};

}  // namespace capture
