// Where the recorded show goes. The timeline hands every output the same
// frames and samples in the same order; each output writes its own kind of
// file and knows nothing of the show or of the others.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "capture/capture.h"

struct AVFrame;

namespace capture {

// The picture of one video frame, in the forms the outputs asked for (the
// others are null). Reference-counted FFmpeg frames: an output that keeps one
// past the call takes a reference of its own.
struct Frame {
    uint64_t number = 0;           // from 0, the video's frame count
    const AVFrame* bgr = nullptr;  // blue-green-red-0
    const AVFrame* yuv = nullptr;  // 8-bit YUV 4:2:0, BT.709, limited range
};

struct FrameForms {
    bool bgr = false, yuv = false;
    bool Any() const { return bgr || yuv; }
};

class Sink {
public:
    virtual ~Sink() = default;

    // What the output needs of each frame; nothing for the sound alone.
    virtual FrameForms Wants() const { return {}; }
    // The next video frame (the same picture may come many times over).
    virtual bool OnFrame(const Frame&, std::string&) { return true; }
    // The next 48 kHz stereo samples, interleaved.
    virtual bool OnAudio(const int16_t* /*samples*/, int /*frames*/, std::string&) { return true; }
    // Everything has been handed over: the output is complete, still under
    // its temporary name.
    virtual bool Finish(std::string& error) = 0;
    // The run succeeded: the output takes the name the user gave it.
    virtual bool Keep(std::string& error) = 0;
    // The run failed or was interrupted: whatever was written goes.
    virtual void Abandon() = 0;
};

// The outputs, opened (or refused with a one-line reason). Each writes
// under a temporary name beside its target until Keep.

// OUTPUT: a video file whose extension picks the container and codecs.
// `rateNum`/`rateDen` is the video's frame rate.
std::unique_ptr<Sink> OpenVideoSink(const Options& options, int rateNum, int rateDen, std::string& error);
// --wav FILE.
std::unique_ptr<Sink> OpenWavSink(const Options& options, std::string& error);
// --png DIR: one PNG file a frame.
std::unique_ptr<Sink> OpenPngSink(const Options& options, std::string& error);
// --raw DIR, for the benchmark: the frames exactly as the video encoder
// takes them (YUV planes when `yuv`, else blue-green-red-0) and the samples,
// for the ffmpeg command line to encode the same input.
std::unique_ptr<Sink> OpenRawSink(const Options& options, bool yuv, std::string& error);

}  // namespace capture
