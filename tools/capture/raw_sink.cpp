// --raw DIR, for bench/capture_bench.sh: the encoder's input as plain files,
// so that the ffmpeg command line can encode the very same frames and samples.
// Written in place (no temporary names): a benchmark's scratch, not a result.
#include <cstdio>
#include <filesystem>

extern "C" {
#include <libavutil/frame.h>
}

#include "capture/media.h"
#include "capture/sink.h"

namespace fs = std::filesystem;

namespace capture {

namespace {

// Appends the frames to video.bgr0 and the samples to audio.s16 in the folder as they arrive. Keep
// has nothing to do, because nothing was written under a temporary name.
class RawSink final : public Sink {
public:
    ~RawSink() override { Close(); }

    // `yuv` picks the single frame form this sink asks for. If the folder cannot be created, this
    // shows up as fopen failing below.
    bool Open(const Options& options, bool yuv, std::string& error) {
        yuv_ = yuv;
        width_ = options.width;
        height_ = options.height;
        std::error_code ec;
        fs::create_directories(options.rawDir, ec);
        video_ = std::fopen((fs::path(options.rawDir) / "video.bgr0").c_str(), "wb");
        audio_ = std::fopen((fs::path(options.rawDir) / "audio.s16").c_str(), "wb");
        // If only one of the files opened, Close in the destructor closes it.
        if (!video_ || !audio_) return error = "cannot write the raw frames in " + options.rawDir, false;
        return true;
    }

    FrameForms Wants() const override {
        FrameForms forms;
        (yuv_ ? forms.yuv : forms.bgr) = true;
        return forms;
    }

    // The frames packed as the encoder takes them.
    bool OnFrame(const Frame& frame, std::string& error) override {
        // Writes `count` rows of `bytes` each from rows `stride` apart, so any padding in the
        // frame is dropped and the file is packed.
        auto rows = [this](const uint8_t* data, int stride, int bytes, int count) {
            for (int y = 0; y < count; ++y)
                if (std::fwrite(data + size_t(y) * size_t(stride), 1, size_t(bytes), video_) != size_t(bytes))
                    return false;
            return true;
        };
        const AVFrame* f = yuv_ ? frame.yuv : frame.bgr;
        // In 4:2:0 the two chroma planes are half the width and half the height: a 1280x720 frame
        // takes 921600 + 2 * 230400 = 1382400 bytes. In BGR it takes 1280 * 4 * 720 = 3686400
        // bytes.
        const bool ok = yuv_ ? rows(f->data[0], f->linesize[0], width_, height_) &&
                                   rows(f->data[1], f->linesize[1], width_ / 2, height_ / 2) &&
                                   rows(f->data[2], f->linesize[2], width_ / 2, height_ / 2)
                             : rows(f->data[0], f->linesize[0], width_ * 4, height_);
        if (!ok) error = "cannot write the raw frames";
        return ok;
    }

    bool OnAudio(const int16_t* samples, int frames, std::string& error) override {
        // `frames` counts sample frames, each of kAudioChannels interleaved int16 values.
        const size_t count = size_t(frames) * kAudioChannels;
        if (std::fwrite(samples, sizeof(int16_t), count, audio_) == count) return true;
        error = "cannot write the raw samples";
        return false;
    }

    bool Finish(std::string&) override {
        Close();
        return true;
    }
    bool Keep(std::string&) override { return true; }
    void Abandon() override { Close(); }

private:
    // The pointers are cleared so that later calls, such as Finish followed by the destructor, do
    // not close a file twice.
    void Close() {
        if (video_) std::fclose(video_);
        if (audio_) std::fclose(audio_);
        video_ = audio_ = nullptr;
    }

    bool yuv_ = false;
    int width_ = 0, height_ = 0;
    std::FILE* video_ = nullptr;
    std::FILE* audio_ = nullptr;
};

}  // namespace

// Returns null with the reason in `error`. The destructor of the discarded sink closes whatever
// was opened.
std::unique_ptr<Sink> OpenRawSink(const Options& options, bool yuv, std::string& error) {
    auto sink = std::make_unique<RawSink>();
    if (!sink->Open(options, yuv, error)) return nullptr;
    return sink;
}

}  // namespace capture
