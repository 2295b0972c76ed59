// OUTPUT: the video file, encoded on a thread of its own.
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
}

#include "capture/media.h"
#include "capture/pending_path.h"
#include "capture/sink.h"

namespace fs = std::filesystem;

namespace capture {

namespace {

// The encoders on a thread of their own, so that the show and the scaling of
// the next frames go on while a frame is encoded. Jobs run in the order they
// were given: the file is the same as if encoded in line.
class EncodeQueue {
public:
    explicit EncodeQueue(MediaWriter& writer) : writer_(writer) {
        thread_ = std::thread([this] { Work(); });
    }
    ~EncodeQueue() {
        std::string ignored;
        Close(ignored);
        for (Job& job : jobs_) av_frame_free(&job.frame);
    }

    // Takes a reference to the frame (no copy); waits while enough frames
    // are queued already.
    bool PushVideo(const AVFrame* frame, std::string& error) {
        std::unique_lock lock(mutex_);
        space_.wait(lock, [this] { return framesQueued_ < kFramesInFlight || failed_; });
        if (failed_) return error = error_, false;
        Job job;
        job.frame = av_frame_clone(frame);
        if (!job.frame) {
            failed_ = true;
            error_ = error = "out of memory for a frame";
            return false;
        }
        ++framesQueued_;
        jobs_.push_back(std::move(job));
        ready_.notify_one();
        return true;
    }

    bool PushAudio(const int16_t* samples, int frames, std::string& error) {
        std::lock_guard lock(mutex_);
        if (failed_) return error = error_, false;
        Job job;
        job.audio.assign(samples, samples + size_t(frames) * kAudioChannels);
        jobs_.push_back(std::move(job));
        ready_.notify_one();
        return true;
    }

    // Waits until everything queued is encoded; false with the first error.
    bool Close(std::string& error) {
        {
            std::lock_guard lock(mutex_);
            closing_ = true;
            ready_.notify_one();
        }
        if (thread_.joinable()) thread_.join();
        if (failed_) error = error_;
        return !failed_;
    }

private:
    static constexpr int kFramesInFlight = 3;
    struct Job {
        AVFrame* frame = nullptr;  // a video frame, or else audio
        std::vector<int16_t> audio;
    };

    void Work() {
        for (;;) {
            Job job;
            {
                std::unique_lock lock(mutex_);
                ready_.wait(lock, [this] { return !jobs_.empty() || closing_; });
                if (jobs_.empty()) return;
                job = std::move(jobs_.front());
                jobs_.pop_front();
            }
            std::string why;
            bool ok = true;
            const bool video = job.frame != nullptr;
            if (video) {
                ok = failed_ || writer_.WriteVideo(job.frame, why);
                av_frame_free(&job.frame);
            } else if (!failed_) {
                ok = writer_.WriteAudio(job.audio.data(), int(job.audio.size() / kAudioChannels), why);
            }
            std::lock_guard lock(mutex_);
            if (!ok && !failed_) {
                failed_ = true;
                error_ = why;
            }
            if (video) {
                --framesQueued_;
                space_.notify_one();
            }
        }
    }

    MediaWriter& writer_;
    std::mutex mutex_;
    std::condition_variable ready_, space_;
    std::deque<Job> jobs_;
    int framesQueued_ = 0;
    bool closing_ = false;
    bool failed_ = false;
    std::string error_;
    std::thread thread_;
};

class VideoSink final : public Sink {
public:
    bool Open(const Options& options, int rateNum, int rateDen, std::string& error) {
        MediaPlan plan;
        if (!ChooseFormat(options.output, options.lossless, plan, error)) return false;
        if (!file_.Create(options.output, false, options.force, error)) return false;
        plan.path = file_.Temp().string();
        plan.shownName = options.output;
        plan.width = options.width;
        plan.height = options.height;
        plan.rateNum = rateNum;
        plan.rateDen = rateDen;
        if (!writer_.Open(plan, error)) return false;
        queue_.emplace(writer_);
        return true;
    }

    FrameForms Wants() const override {
        FrameForms forms;
        (writer_.WantsYuv420() ? forms.yuv : forms.bgr) = true;
        return forms;
    }

    bool OnFrame(const Frame& frame, std::string& error) override {
        return queue_->PushVideo(writer_.WantsYuv420() ? frame.yuv : frame.bgr, error);
    }

    bool OnAudio(const int16_t* samples, int frames, std::string& error) override {
        return queue_->PushAudio(samples, frames, error);
    }

    bool Finish(std::string& error) override { return queue_->Close(error) && writer_.Finish(error); }
    bool Keep(std::string& error) override { return file_.Commit(error); }
    void Abandon() override {
        queue_.reset();
        file_.Discard();
    }

private:
    // Declared in this order so that the encoder stops before the writer
    // closes, and the writer before its file is removed.
    PendingPath file_;
    MediaWriter writer_;
    std::optional<EncodeQueue> queue_;
};

}  // namespace

std::unique_ptr<Sink> OpenVideoSink(const Options& options, int rateNum, int rateDen, std::string& error) {
    auto sink = std::make_unique<VideoSink>();
    if (!sink->Open(options, rateNum, rateDen, error)) return nullptr;
    return sink;
}

}  // namespace capture
