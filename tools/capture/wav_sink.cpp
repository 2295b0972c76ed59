// --wav FILE: the sound alone, 48 kHz stereo 16-bit. Cheap enough to write
// in line.
#include <filesystem>

#include "capture/media.h"
#include "capture/pending_path.h"
#include "capture/sink.h"

namespace fs = std::filesystem;

namespace capture {

namespace {

class WavSink final : public Sink {
public:
    bool Open(const Options& options, std::string& error) {
        if (!file_.Create(options.wavPath, false, options.force, error)) return false;
        MediaPlan plan;
        plan.path = file_.Temp().string();
        plan.shownName = options.wavPath;
        shownName_ = options.wavPath;
        plan.muxer = "wav";
        plan.codecs = Codecs::PcmOnly;
        plan.video = false;
        return writer_.Open(plan, error);
    }

    bool OnAudio(const int16_t* samples, int frames, std::string& error) override {
        // A WAV file counts its bytes in 32 bits: past that its sizes would
        // be wrong and players would cut it short.
        bytes_ += uint64_t(frames) * kBytesAFrame;
        if (bytes_ > kLargestData) {
            error = "--wav " + shownName_ + ": the sound has passed 4 GiB, the most a WAV file holds (" +
                    std::to_string(kLargestData / (48000 * kBytesAFrame)) +
                    " s at 48 kHz stereo); record the sound in the video, or give --until";
            return false;
        }
        return writer_.WriteAudio(samples, frames, error);
    }
    bool Finish(std::string& error) override { return writer_.Finish(error); }
    bool Keep(std::string& error) override { return file_.Commit(error); }
    void Abandon() override { file_.Discard(); }

private:
    static constexpr uint64_t kBytesAFrame = 4;  // 16-bit stereo
    static constexpr uint64_t kLargestData = 0xFFFFFFFFull - 36;
    PendingPath file_;
    MediaWriter writer_;
    std::string shownName_;
    uint64_t bytes_ = 0;
};

}  // namespace

std::unique_ptr<Sink> OpenWavSink(const Options& options, std::string& error) {
    auto sink = std::make_unique<WavSink>();
    if (!sink->Open(options, error)) return nullptr;
    return sink;
}

}  // namespace capture
