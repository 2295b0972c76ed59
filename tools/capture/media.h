// Video and audio into a file through FFmpeg's libraries: the codecs and the
// container are theirs. The writer knows nothing of the show: frames of
// blue-green-red-0 pixels and 48 kHz stereo 16-bit samples go in.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

struct AVFrame;

namespace capture {

// The rate of the output's audio, whatever the show mixed at.
constexpr int kAudioRate = 48000;
constexpr int kAudioChannels = 2;

enum class Codecs {
    H264Aac,   // the default: plays everywhere
    Vp9Opus,   // what WebM allows
    Ffv1Flac,  // lossless, for people who edit
    PcmOnly,   // a WAV file: the audio alone
};

struct MediaPlan {
    std::string path;        // written as given (the caller renames it)
    std::string shownName;   // the file as the user named it, for messages; empty: `path`
    std::string muxer;       // FFmpeg's name of the container
    Codecs codecs = Codecs::H264Aac;
    bool video = true;
    int width = 0, height = 0;
    int rateNum = 70, rateDen = 1;  // frames a second, as a fraction
};

// Which container and codecs an output file name asks for; false with a
// one-line reason when it names none that we write.
bool ChooseFormat(const std::string& path, bool lossless, MediaPlan& plan, std::string& error);

class MediaWriter {
public:
    MediaWriter();
    ~MediaWriter();
    MediaWriter(const MediaWriter&) = delete;
    MediaWriter& operator=(const MediaWriter&) = delete;

    // Opens the file and its encoders and writes the header.
    bool Open(const MediaPlan& plan, std::string& error);
    // True when the video takes YUV 4:2:0 planes, false when it takes
    // blue-green-red-0 pixels.
    bool WantsYuv420() const;
    // A frame of the video's size and pixel format with buffers of its own
    // (reference-counted; free it with av_frame_free), or null without memory.
    AVFrame* NewVideoFrame() const;
    // The next frame: the encoder takes a reference, so the caller may keep
    // and reuse its own (once av_frame_is_writable says the encoder is done).
    bool WriteVideo(AVFrame* frame, std::string& error);
    // Interleaved stereo samples at kAudioRate.
    bool WriteAudio(const int16_t* samples, int frames, std::string& error);
    // Drains the encoders and writes the trailer; the file is complete after it.
    bool Finish(std::string& error);

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace capture
