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
        if (!file_.Create(fs::absolute(options.wavPath), false, options.force, error)) return false;
        MediaPlan plan;
        plan.path = file_.Temp().string();
        plan.shownName = options.wavPath;
        plan.muxer = "wav";
        plan.codecs = Codecs::PcmOnly;
        plan.video = false;
        return writer_.Open(plan, error);
    }

    bool OnAudio(const int16_t* samples, int frames, std::string& error) override {
        return writer_.WriteAudio(samples, frames, error);
    }
    bool Finish(std::string& error) override { return writer_.Finish(error); }
    bool Keep(std::string& error) override { return file_.Commit(error); }
    void Abandon() override { file_.Discard(); }

private:
    PendingPath file_;
    MediaWriter writer_;
};

}  // namespace

std::unique_ptr<Sink> OpenWavSink(const Options& options, std::string& error) {
    auto sink = std::make_unique<WavSink>();
    if (!sink->Open(options, error)) return nullptr;
    return sink;
}

}  // namespace capture
