#include "capture/capture.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <libopenmpt/libopenmpt.hpp>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <fstream>
#include <numeric>
#include <optional>
#include <vector>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include "capture/media.h"
#include "capture/scaler.h"
#include "effects/effects.h"
#include "effects/invitation.h"
#include "host/image/crt_look.h"
#include "host/key_script.h"
#include "host/image/png_writer.h"
#include "host/virtual/virtual_host.h"
#include "main/program.h"

namespace fs = std::filesystem;

namespace capture {

namespace {

constexpr uint64_t kUnits = host::VirtualHost::kUnitsPerSecond;
// Virtual time of one output audio sample: exact at 48 kHz.
constexpr uint64_t kUnitsPerSample = kUnits / kAudioRate;
static_assert(kUnits % kAudioRate == 0);

constexpr uint16_t kSpace = 0x3920, kEnter = 0x1C0D, kEsc = 0x011B, kDown = 0x50E0, kLeft = 0x4BE0,
                   kPgDn = 0x51E0;
// The invitation's page step in canvas rows (PgDn scrolls this far).
constexpr int32_t kPageRows = 340;
// The default script's reading pace in the invitation.
constexpr double kPageSeconds = 7.0;
// A show whose script never ends it stops this long after the last key once
// the invitation (which runs until a key ends it) is up.
constexpr uint64_t kIdleAfterScript = 60 * kUnits;
// With --whole, the exit report stays this long after the program ends.
constexpr uint64_t kWholeTail = 3 * kUnits;

std::atomic<int> gSignal{0};
extern "C" void OnSignal(int sig) { gSignal.store(sig); }

uint64_t SecondsToUnits(double seconds) { return uint64_t(std::llround(seconds * double(kUnits))); }
double UnitsToSeconds(uint64_t units) { return double(units) / double(kUnits); }

std::string Clock(double seconds) {
    if (seconds < 0) seconds = 0;
    const int total = int(seconds + 0.5);
    char text[32];
    std::snprintf(text, sizeof text, "%d:%02d", total / 60, total % 60);
    return text;
}

// A file or folder written under a temporary name beside where it belongs and
// renamed into place only when complete; removed if the run fails.
class PendingPath {
public:
    ~PendingPath() { Discard(); }

    bool Create(const fs::path& target, bool directory, bool force, std::string& error) {
        target_ = target;
        directory_ = directory;
        std::error_code ec;
        const fs::file_status status = fs::status(target, ec);
        if (fs::exists(status)) {
            if (directory) {
                if (!fs::is_directory(status)) {
                    error = target.string() + " exists and is not a directory";
                    return false;
                }
                if (!fs::is_empty(target, ec)) {
                    error = target.string() + " is not empty: give a new or empty directory for the frames";
                    return false;
                }
            } else {
                if (fs::is_directory(status)) {
                    error = target.string() + " is a directory";
                    return false;
                }
                if (!force) {
                    error = target.string() + " exists: add --force to replace it";
                    return false;
                }
            }
        }
        const fs::path parent = target.parent_path();
        std::string name = ".";
        name += target.filename().string();
        name += ".part-XXXXXX";
        std::string pattern = (parent / name).string();
        if (directory) {
            if (!mkdtemp(pattern.data())) {
                error = "cannot write " + target.string() + ": " + std::strerror(errno);
                return false;
            }
        } else {
            const int fd = mkstemp(pattern.data());
            if (fd < 0) {
                error = "cannot write " + target.string() + ": " + std::strerror(errno);
                return false;
            }
            // mkstemp makes the file private; the result should get the
            // permissions any new file of the user gets.
            const mode_t mask = umask(0);
            umask(mask);
            fchmod(fd, 0666 & ~mask);
            close(fd);
        }
        temp_ = pattern;
        return true;
    }

    const fs::path& Temp() const { return temp_; }

    bool Commit(std::string& error) {
        std::error_code ec;
        if (directory_ && fs::is_directory(target_, ec)) fs::remove(target_, ec);  // empty, checked before
        if (std::rename(temp_.c_str(), target_.c_str()) != 0) {
            error = "cannot write " + target_.string() + ": " + std::strerror(errno);
            return false;
        }
        temp_.clear();
        return true;
    }

    void Discard() {
        if (temp_.empty()) return;
        std::error_code ec;
        fs::remove_all(temp_, ec);
        temp_.clear();
    }

private:
    fs::path target_, temp_;
    bool directory_ = false;
};

// Converts one opening of the show's audio output to 48 kHz stereo.
class Converter {
public:
    ~Converter() { swr_free(&swr_); }

    // Samples of the new format from here on.
    bool Reset(int rate, int channels) {
        swr_free(&swr_);
        if (rate == kAudioRate && channels == kAudioChannels) return true;
        AVChannelLayout in{}, out{};
        av_channel_layout_default(&in, channels);
        av_channel_layout_default(&out, kAudioChannels);
        const int code = swr_alloc_set_opts2(&swr_, &out, AV_SAMPLE_FMT_S16, kAudioRate, &in, AV_SAMPLE_FMT_S16, rate,
                                             0, nullptr);
        return code >= 0 && swr_init(swr_) >= 0;
    }

    // Converts `frames` frames (or flushes when `in` is null); the result is
    // in `out`, valid until the next call.
    int Convert(const int16_t* in, int frames, const int16_t*& out) {
        if (!swr_) {
            out = in;
            return in ? frames : 0;
        }
        const int capacity = swr_get_out_samples(swr_, in ? frames : 0) + 16;
        buffer_.resize(size_t(capacity) * kAudioChannels);
        uint8_t* outPlanes[1] = {reinterpret_cast<uint8_t*>(buffer_.data())};
        const uint8_t* inPlanes[1] = {reinterpret_cast<const uint8_t*>(in)};
        const int n = swr_convert(swr_, outPlanes, capacity, in ? inPlanes : nullptr, in ? frames : 0);
        out = buffer_.data();
        return std::max(n, 0);
    }

private:
    SwrContext* swr_ = nullptr;
    std::vector<int16_t> buffer_;
};

// The encoders on a thread of their own, so that the show and the scaling of
// the next frames go on while a frame is encoded. Jobs run in the order they
// were given: the files are the same as if encoded in line.
class EncodeQueue {
public:
    EncodeQueue(MediaWriter* video, MediaWriter* wav) : video_(video), wav_(wav) {
        thread_ = std::thread([this] { Work(); });
    }
    ~EncodeQueue() {
        std::string ignored;
        Close(ignored);
        for (Job& job : jobs_) av_frame_free(&job.frame);
    }

    // Takes a reference to the frame (no copy); waits while enough frames
    // are queued already.
    bool PushVideo(AVFrame* frame) {
        std::unique_lock lock(mutex_);
        space_.wait(lock, [this] { return framesQueued_ < kFramesInFlight || failed_; });
        if (failed_) return false;
        Job job;
        job.frame = av_frame_clone(frame);
        if (!job.frame) {
            failed_ = true;
            error_ = "out of memory for a frame";
            return false;
        }
        ++framesQueued_;
        jobs_.push_back(std::move(job));
        ready_.notify_one();
        return true;
    }

    bool PushAudio(const int16_t* samples, int frames) {
        std::lock_guard lock(mutex_);
        if (failed_) return false;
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

    std::string Error() {
        std::lock_guard lock(mutex_);
        return error_;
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
                ok = failed_ || video_->WriteVideo(job.frame, why);
                av_frame_free(&job.frame);
            } else if (!failed_) {
                const int frames = int(job.audio.size() / kAudioChannels);
                ok = (!video_ || video_->WriteAudio(job.audio.data(), frames, why)) &&
                     (!wav_ || wav_->WriteAudio(job.audio.data(), frames, why));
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

    MediaWriter* video_;
    MediaWriter* wav_;
    std::mutex mutex_;
    std::condition_variable ready_, space_;
    std::deque<Job> jobs_;
    int framesQueued_ = 0;
    bool closing_ = false;
    bool failed_ = false;
    std::string error_;
    std::thread thread_;
};

class Recorder {
public:
    Recorder(const Options& options, host::VirtualHost& host)
        : options_(options), host_(host), scaler_(options.width, options.height) {
        frame_.assign(size_t(options.width) * size_t(options.height) * 4, 0);
        if (options.fps == 0) framePeriod_ = (kUnits + uint64_t(options.machineRate) / 2) / uint64_t(options.machineRate);
        if (options.until > 0) limit_ = SecondsToUnits(options.until);
        shown_.width = 0;  // a black screen until the first present
    }
    ~Recorder() {
        for (AVFrame*& frame : pool_) av_frame_free(&frame);
    }
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    std::string error;
    bool failed = false;
    bool interrupted = false;

    EncodeQueue* encoder = nullptr;  // video and WAV files
    MediaWriter* video = nullptr;
    MediaWriter* wav = nullptr;
    std::string pngDir;
    std::FILE* rawVideo = nullptr;
    std::FILE* rawAudio = nullptr;
    bool defaultScript = false;
    uint64_t lastKeyTime = 0;
    std::optional<uint64_t> expectedEnd;  // for the progress line

    bool Started() const { return started_; }
    // The show got as far as its first graphics frame (the first logo).
    bool ReachedShow() const { return reachedShow_; }
    // The capture ended the show (--until, or a script that would not).
    bool EndedTheShow() const { return quitAsked_; }

    void OnPicture(const host::Picture& picture, host::PresentKind kind, uint64_t time) {
        if (ended_ || failed) return;
        if (gSignal.load() != 0) {
            interrupted = true;
            Stop(time);
            return;
        }
        if (inInvitationSince_ == 0 && effects::CurrentPhase == effects::Phase::Invitation &&
            kind == host::PresentKind::Frame) {
            inInvitationSince_ = time;
            if (defaultScript) ScheduleReading(time);
        }
        // --until, or a script that will never end the show: end it as a
        // closed window would. The video stops there, or with --whole goes on
        // through the show's own end to its exit report.
        const uint64_t idleEnd =
            inInvitationSince_ != 0 ? std::max(lastKeyTime, inInvitationSince_) + kIdleAfterScript : UINT64_MAX;
        if (time >= std::min(limit_, idleEnd) && !quitAsked_) {
            quitAsked_ = true;
            host_.Mailbox().RequestQuit();
            if (!options_.whole) {
                Stop(std::min(time, limit_));
                return;
            }
        }
        if (kind == host::PresentKind::Frame && !picture.textMode) reachedShow_ = true;
        if (!started_) {
            const bool begins = options_.whole || (kind == host::PresentKind::Frame && !picture.textMode);
            if (!begins) {
                shown_ = picture;
                return;
            }
            Begin(options_.whole ? 0 : time);
        } else if (!options_.whole && picture.textMode) {
            // Back in text mode: the show has ended, and so has its video.
            Stop(time);
            return;
        }
        EmitBefore(time);
        shown_ = picture;
        Progress(time, false);
    }

    void OnAudio(const int16_t* samples, int frames) {
        if (ended_ || failed) return;
        const host::Host::AudioFormat& format = host_.AudioOutFormat();
        const uint64_t index = host_.AudioFramesRendered();
        const uint64_t start = host_.AudioStartTime();
        if (index == 0 || start != segmentStart_ || format.rate != segmentRate_ || format.channels != segmentChannels_) {
            FlushSegment();
            segmentStart_ = start;
            segmentRate_ = format.rate;
            segmentChannels_ = format.channels;
            segmentAbsolute_ = (start + kUnitsPerSample / 2) / kUnitsPerSample;
            segmentOut_ = 0;
            if (!converter_.Reset(format.rate, format.channels)) return Fail("cannot convert the show's audio to 48 kHz");
        }
        const int16_t* out = nullptr;
        const int n = converter_.Convert(samples, frames, out);
        Place(segmentAbsolute_ + segmentOut_, out, n);
        segmentOut_ += uint64_t(n);
    }

    // The show has ended at `time` (or was stopped earlier): the rest of the
    // picture and sound up to the end, and the files closed.
    bool Finish(uint64_t time) {
        if (!ended_) Stop(time);
        if (failed) return false;
        if (!started_) return true;
        if (options_.whole) {
            // The exit report stays on the screen a moment.
            end_ = end_ + kWholeTail;
            EmitBefore(end_);
        }
        FlushSegment();
        const uint64_t totalSamples = (end_ - t0_ + kUnitsPerSample / 2) / kUnitsPerSample;
        PadAudioTo(totalSamples);
        if (failed) return false;
        std::string why;
        if (encoder && !encoder->Close(why)) return Fail(why), false;
        if (video && !video->Finish(why)) return Fail(why), false;
        if (wav && !wav->Finish(why)) return Fail(why), false;
        Progress(end_, true);
        return !failed;
    }

    void Fail(const std::string& why) {
        if (failed) return;
        failed = true;
        error = why;
        host_.Mailbox().RequestQuit();
    }

private:
    uint64_t FrameTime(uint64_t k) const {
        if (options_.fps > 0) return t0_ + uint64_t((unsigned __int128)k * kUnits / uint64_t(options_.fps));
        return t0_ + k * framePeriod_;
    }

    void Begin(uint64_t t0) {
        started_ = true;
        t0_ = t0;
        audioBase_ = (t0 + kUnitsPerSample / 2) / kUnitsPerSample;
        // Samples that came before the picture did.
        std::vector<int16_t> early;
        early.swap(pending_);
        if (!early.empty()) Place(pendingStart_, early.data(), int(early.size() / kAudioChannels));
    }

    void Stop(uint64_t time) {
        if (ended_) return;
        if (started_) {
            end_ = std::max(t0_, time);
            EmitBefore(end_);
        }
        ended_ = true;
        host_.Mailbox().RequestQuit();
    }

    void EmitBefore(uint64_t time) {
        while (!failed && FrameTime(nextFrame_) < time) {
            Emit();
            ++nextFrame_;
        }
    }

    void Emit() {
        if (!video && pngDir.empty() && !rawVideo) return;  // the sound alone
        const bool yuv = video && video->WantsYuv420();
        // The picture often stays as it was (a held screen, a monitor faster
        // than the machine): scale it only when it changed, else hand the
        // encoder the same frame again.
        const bool same = scaledValid_ && shown_.width == scaled_.width && shown_.height == scaled_.height &&
                          shown_.dac == scaled_.dac && shown_.pixels == scaled_.pixels;
        if (!same) {
            // Scaled straight into the frame the encoder will take: no copies.
            AVFrame* target = nullptr;
            if (video && !(target = FreshFrame())) return Fail("out of memory for a frame");
            const bool bgrIsVideo = video && !yuv;
            bgr_ = bgrIsVideo ? target->data[0] : frame_.data();
            bgrStride_ = bgrIsVideo ? target->linesize[0] : options_.width * 4;
            if (options_.crt) {
                DrawCrt(bgr_, bgrStride_);
                if (yuv && !ConvertToYuv(target)) return Fail("cannot convert the CRT look to YUV");
            } else {
                if (!yuv || !pngDir.empty()) scaler_.Scale(shown_, bgr_, bgrStride_);
                if (yuv) scaler_.ScaleYuv420(shown_, target->data, target->linesize);
            }
            current_ = target;
            scaled_ = shown_;
            scaledValid_ = true;
        }
        if (video && !encoder->PushVideo(current_)) return Fail(encoder->Error());
        if (rawVideo && !WriteRaw(yuv)) return Fail("cannot write the raw frames");
        if (!pngDir.empty()) WritePng();
    }

    // A frame of the pool that the encoder has let go of (never the one
    // that may still be sent again), or a new one.
    AVFrame* FreshFrame() {
        for (AVFrame* frame : pool_)
            if (frame != current_ && av_frame_is_writable(frame)) return frame;
        AVFrame* frame = video->NewVideoFrame();
        if (frame) pool_.push_back(frame);
        return frame;
    }

    // The frames packed as the encoder takes them, for the benchmark's reference.
    bool WriteRaw(bool yuv) {
        auto rows = [this](const uint8_t* data, int stride, int bytes, int count) {
            for (int y = 0; y < count; ++y)
                if (std::fwrite(data + size_t(y) * size_t(stride), 1, size_t(bytes), rawVideo) != size_t(bytes))
                    return false;
            return true;
        };
        if (!yuv) return rows(bgr_, bgrStride_, options_.width * 4, options_.height);
        return rows(current_->data[0], current_->linesize[0], options_.width, options_.height) &&
               rows(current_->data[1], current_->linesize[1], options_.width / 2, options_.height / 2) &&
               rows(current_->data[2], current_->linesize[2], options_.width / 2, options_.height / 2);
    }

    // The window's CRT look, in the picture's place on a black frame.
    void DrawCrt(uint8_t* out, int stride) {
        for (int y = 0; y < options_.height; ++y) std::memset(out + size_t(y) * size_t(stride), 0, size_t(options_.width) * 4);
        const bool empty = shown_.width <= 0 || shown_.height <= 0 ||
                           shown_.pixels.size() < size_t(shown_.width) * size_t(shown_.height);
        if (empty) return;
        uint32_t colour[256];
        for (int i = 0; i < 256; ++i)
            colour[i] = uint32_t(host::Picture::To8Bit(shown_.dac[size_t(3 * i)])) << 16 |
                        uint32_t(host::Picture::To8Bit(shown_.dac[size_t(3 * i + 1)])) << 8 |
                        host::Picture::To8Bit(shown_.dac[size_t(3 * i + 2)]);
        const host::ScreenRect d = scaler_.Layout(shown_.width, shown_.height).dest;
        crt_.Draw(shown_.pixels.data(), shown_.width, shown_.height, colour, d.w, d.h,
                  out + size_t(d.y) * size_t(stride) + size_t(d.x) * 4, stride);
    }

    // Beams have colours of their own, not the palette's: the look is drawn
    // in RGB and converted as a whole (BT.709, limited range, as the plain
    // frames are).
    bool ConvertToYuv(AVFrame* target) {
        if (!toYuv_) {
            toYuv_.reset(sws_getContext(options_.width, options_.height, AV_PIX_FMT_BGR0, options_.width, options_.height,
                                        AV_PIX_FMT_YUV420P, SWS_BILINEAR | SWS_ACCURATE_RND | SWS_BITEXACT, nullptr,
                                        nullptr, nullptr));
            if (!toYuv_) return false;
            const int* bt709 = sws_getCoefficients(SWS_CS_ITU709);
            sws_setColorspaceDetails(toYuv_.get(), bt709, 1, bt709, 0, 0, 1 << 16, 1 << 16);
        }
        const uint8_t* in[1] = {bgr_};
        const int inStride[1] = {bgrStride_};
        return sws_scale(toYuv_.get(), in, inStride, 0, options_.height, target->data, target->linesize) ==
               options_.height;
    }

    void WritePng() {
        char name[32];
        std::snprintf(name, sizeof name, "frame-%06llu.png", static_cast<unsigned long long>(nextFrame_ + 1));
        const std::string path = pngDir + "/" + name;
        rgb_.resize(size_t(options_.width) * size_t(options_.height) * 3);
        for (int y = 0; y < options_.height; ++y) {
            const uint8_t* in = bgr_ + size_t(y) * size_t(bgrStride_);
            uint8_t* out = rgb_.data() + size_t(y) * size_t(options_.width) * 3;
            for (int x = 0; x < options_.width; ++x) {
                out[3 * x + 0] = in[4 * x + 2];
                out[3 * x + 1] = in[4 * x + 1];
                out[3 * x + 2] = in[4 * x + 0];
            }
        }
        // Messages name the folder as the user gave it, not its temporary name.
        const std::string shown = (fs::path(options_.pngDir) / name).string();
        std::FILE* file = std::fopen(path.c_str(), "wb");
        if (!file) return Fail("cannot write " + shown + ": " + std::strerror(errno));
        std::string why;
        const bool ok = host::WritePng(file, options_.width, options_.height, rgb_.data(), options_.width * 3, why);
        if (std::fclose(file) != 0 || !ok) Fail("cannot write " + shown + (why.empty() ? "" : ": " + why));
    }

    // 48 kHz stereo samples whose first one belongs at `absolute` (in samples
    // from the program's start).
    void Place(uint64_t absolute, const int16_t* samples, int frames) {
        if (frames <= 0) return;
        if (!started_) {
            if (pending_.empty()) pendingStart_ = absolute;
            const uint64_t at = pendingStart_ + pending_.size() / kAudioChannels;
            if (absolute > at) pending_.resize(pending_.size() + size_t(absolute - at) * kAudioChannels, 0);
            const uint64_t skip = absolute < at ? std::min<uint64_t>(at - absolute, uint64_t(frames)) : 0;
            pending_.insert(pending_.end(), samples + skip * kAudioChannels, samples + size_t(frames) * kAudioChannels);
            return;
        }
        if (absolute + uint64_t(frames) <= audioBase_) return;
        if (absolute < audioBase_) {
            const uint64_t skip = audioBase_ - absolute;
            samples += skip * kAudioChannels;
            frames -= int(skip);
            absolute = audioBase_;
        }
        const uint64_t n = absolute - audioBase_;
        if (n < audioWritten_) {  // overlaps what is written: the later opening wins nothing
            const uint64_t skip = std::min<uint64_t>(audioWritten_ - n, uint64_t(frames));
            samples += skip * kAudioChannels;
            frames -= int(skip);
        }
        if (frames <= 0) return;
        PadAudioTo(n > audioWritten_ ? n : audioWritten_);
        const uint64_t cap = ended_ ? (end_ - t0_ + kUnitsPerSample / 2) / kUnitsPerSample : UINT64_MAX;
        if (audioWritten_ >= cap) return;
        frames = int(std::min<uint64_t>(uint64_t(frames), cap - audioWritten_));
        WriteSamples(samples, frames);
    }

    void PadAudioTo(uint64_t count) {
        static const std::vector<int16_t> silence(4096 * kAudioChannels, 0);
        while (!failed && audioWritten_ < count) {
            const int n = int(std::min<uint64_t>(count - audioWritten_, 4096));
            WriteSamples(silence.data(), n);
        }
    }

    void WriteSamples(const int16_t* samples, int frames) {
        if (encoder && !encoder->PushAudio(samples, frames)) return Fail(encoder->Error());
        const size_t count = size_t(frames) * kAudioChannels;
        if (rawAudio && std::fwrite(samples, sizeof(int16_t), count, rawAudio) != count)
            return Fail("cannot write the raw samples");
        audioWritten_ += uint64_t(frames);
    }

    void FlushSegment() {
        if (segmentRate_ == 0) return;
        const int16_t* out = nullptr;
        const int n = converter_.Convert(nullptr, 0, out);
        Place(segmentAbsolute_ + segmentOut_, out, n);
        segmentOut_ += uint64_t(n);
        segmentRate_ = 0;
    }

    // The default script's invitation: a page, a pause to read it, the next,
    // and Esc after the last.
    void ScheduleReading(uint64_t time) {
        const int32_t limit = effects::Scroll().limit;
        const int pages = int((limit + kPageRows - 1) / kPageRows);
        uint64_t at = time;
        for (int i = 0; i < pages; ++i) {
            at += SecondsToUnits(kPageSeconds);
            host_.AddKey(at, kPgDn);
        }
        at += SecondsToUnits(kPageSeconds);
        host_.AddKey(at, kEsc);
        lastKeyTime = at;
        expectedEnd = at + kUnits;  // and the fade-out
    }

    void Progress(uint64_t time, bool last) {
        if (options_.quiet || !isatty(STDERR_FILENO)) return;
        const auto now = std::chrono::steady_clock::now();
        if (!last && now - lastProgress_ < std::chrono::milliseconds(200)) return;
        lastProgress_ = now;
        const double wall = std::chrono::duration<double>(now - wallStart_).count();
        const double done = UnitsToSeconds(time);
        const double speed = wall > 0 ? done / wall : 0;
        std::string line = "  " + Clock(done);
        if (expectedEnd && !last) {
            const uint64_t end = std::min(*expectedEnd, limit_);
            line += " / ~" + Clock(UnitsToSeconds(end)) + " of virtual time";
            if (speed > 0 && end > time) line += ", " + Clock(UnitsToSeconds(end - time) / speed) + " left";
        } else {
            line += " of virtual time";
        }
        char rate[48];
        std::snprintf(rate, sizeof rate, ", %.1fx real time", speed);
        line += rate;
        std::fprintf(stderr, "\r%s\033[K%s", line.c_str(), last ? "\n" : "");
        std::fflush(stderr);
    }

    const Options& options_;
    host::VirtualHost& host_;
    Scaler scaler_;
    host::CrtLook crt_;
    struct SwsFree {
        void operator()(SwsContext* c) const { sws_freeContext(c); }
    };
    std::unique_ptr<SwsContext, SwsFree> toYuv_;
    std::vector<uint8_t> frame_, rgb_;  // blue-green-red-0 where the video does not take it
    std::vector<AVFrame*> pool_;        // the video's frames, scaled into and handed on
    AVFrame* current_ = nullptr;        // the last one scaled
    uint8_t* bgr_ = nullptr;            // the last picture as blue-green-red-0
    int bgrStride_ = 0;
    host::Picture shown_, scaled_;
    bool scaledValid_ = false;

    uint64_t framePeriod_ = 0;
    uint64_t limit_ = UINT64_MAX;
    bool started_ = false, ended_ = false, reachedShow_ = false, quitAsked_ = false;
    uint64_t t0_ = 0, end_ = 0;
    uint64_t nextFrame_ = 0;
    uint64_t inInvitationSince_ = 0;

    uint64_t audioBase_ = 0;  // the output's first sample, in samples from the program's start
    uint64_t audioWritten_ = 0;
    std::vector<int16_t> pending_;
    uint64_t pendingStart_ = 0;
    Converter converter_;
    uint64_t segmentStart_ = 0, segmentAbsolute_ = 0, segmentOut_ = 0;
    int segmentRate_ = 0, segmentChannels_ = 0;

    std::chrono::steady_clock::time_point wallStart_ = std::chrono::steady_clock::now(), lastProgress_{};
};

// When the invitation is likely to begin, from the music: the title's
// position ends it. Only for the progress line.
std::optional<double> InvitationStartEstimate(const fs::path& module) {
    try {
        std::ifstream in(module, std::ios::binary);
        openmpt::module music(in);
        return music.set_position_order_row(6, 0);
    } catch (...) {
        return std::nullopt;
    }
}

std::string LastLine(const std::string& text) {
    size_t end = text.find_last_not_of("\r\n ");
    if (end == std::string::npos) return {};
    size_t begin = text.find_last_of('\n', end);
    begin = begin == std::string::npos ? 0 : begin + 1;
    return text.substr(begin, end - begin + 1);
}

}  // namespace

bool MachineRateFromEnv(int& rate, std::string& error) {
    rate = 70;
    const char* text = std::getenv("KESTREL_FRAME_LIMIT");
    if (!text || !*text) return true;
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(text, &end, 10);
    if (errno != 0 || *end != '\0' || value < 0 || value > 100000) {
        error = std::string("KESTREL_FRAME_LIMIT=\"") + text + "\" is not a whole number of frames a second";
        return false;
    }
    if (value == 0) {
        error = "KESTREL_FRAME_LIMIT=0 is the unpaced machine, which has no frame rate to record: unset it or give a "
                "rate such as 70";
        return false;
    }
    rate = int(value);
    return true;
}

int Run(const Options& options) {
    auto fail = [](const std::string& message) {
        std::fprintf(stderr, "kestrel-capture: %s\n", message.c_str());
        return 1;
    };
    std::string error;

    // From here on Ctrl+C ends the run in order: the show stops at its next
    // picture and whatever was written is removed.
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaction(sig, &action, nullptr);
    // Past the file size limit a write fails with EFBIG and is reported like
    // a full disk, the temporary file removed; the signal would kill us first.
    signal(SIGXFSZ, SIG_IGN);

    // Keys first: "@FILE" is read from where the user stands.
    std::vector<host::ScriptedKey> keys;
    if (!options.keys.empty() && !host::LoadKeyScript(options.keys, "--keys", keys, error)) return fail(error);

    const fs::path dataDir = fs::absolute(options.dataDir.empty() ? fs::current_path() : fs::path(options.dataDir));
    for (const char* name : {"kestrel.dat", "kestrel.s3m", "kestrel.inv"}) {
        std::error_code ec;
        if (!fs::is_regular_file(dataDir / name, ec))
            return fail("no " + std::string(name) + " in " + dataDir.string() +
                        " (the show needs kestrel.dat, kestrel.s3m and kestrel.inv; --data names their directory)");
    }

    MediaPlan videoPlan;
    if (!options.output.empty() && !ChooseFormat(options.output, options.lossless, videoPlan, error)) return fail(error);

    // Every output under a temporary name until the whole run has succeeded.
    PendingPath videoFile, wavFile, pngFolder;
    if (!options.output.empty() && !videoFile.Create(fs::absolute(options.output), false, options.force, error))
        return fail(error);
    if (!options.wavPath.empty() && !wavFile.Create(fs::absolute(options.wavPath), false, options.force, error))
        return fail(error);
    if (!options.pngDir.empty() && !pngFolder.Create(fs::absolute(options.pngDir), true, options.force, error))
        return fail(error);

    av_log_set_level(AV_LOG_ERROR);
    MediaWriter video, wav;
    const uint64_t period = options.fps > 0 ? 0 : (kUnits + uint64_t(options.machineRate) / 2) / uint64_t(options.machineRate);
    if (!options.output.empty()) {
        videoPlan.path = videoFile.Temp().string();
        videoPlan.shownName = options.output;
        videoPlan.width = options.width;
        videoPlan.height = options.height;
        if (options.fps > 0) {
            videoPlan.rateNum = options.fps;
            videoPlan.rateDen = 1;
        } else {
            // The machine's exact rate: one frame per frame period.
            const uint64_t g = std::gcd(kUnits, period);
            videoPlan.rateNum = int(kUnits / g);
            videoPlan.rateDen = int(period / g);
        }
        if (!video.Open(videoPlan, error)) return fail(error);
    }
    if (!options.wavPath.empty()) {
        MediaPlan plan;
        plan.path = wavFile.Temp().string();
        plan.shownName = options.wavPath;
        plan.muxer = "wav";
        plan.codecs = Codecs::PcmOnly;
        plan.video = false;
        if (!wav.Open(plan, error)) return fail(error);
    }
    std::FILE* rawVideo = nullptr;
    std::FILE* rawAudio = nullptr;
    if (!options.rawDir.empty()) {
        std::error_code ec;
        fs::create_directories(options.rawDir, ec);
        rawVideo = std::fopen((fs::path(options.rawDir) / "video.bgr0").c_str(), "wb");
        rawAudio = std::fopen((fs::path(options.rawDir) / "audio.s16").c_str(), "wb");
        if (!rawVideo || !rawAudio) return fail("cannot write the raw frames in " + options.rawDir);
    }

    host::VirtualHost host;
    host.SetHashFrames(false);
    host.SetFramePeriod(period > 0 ? period : (kUnits + 35) / 70);
    Recorder recorder(options, host);
    recorder.video = options.output.empty() ? nullptr : &video;
    recorder.wav = options.wavPath.empty() ? nullptr : &wav;
    std::optional<EncodeQueue> encoder;
    if (recorder.video || recorder.wav) {
        encoder.emplace(recorder.video, recorder.wav);
        recorder.encoder = &*encoder;
    }
    recorder.pngDir = options.pngDir.empty() ? std::string() : pngFolder.Temp().string();
    recorder.rawVideo = rawVideo;
    recorder.rawAudio = rawAudio;

    const auto toUnits = [](uint64_t ns) { return uint64_t(((unsigned __int128)ns * kUnits + 500'000'000u) / 1'000'000'000u); };
    if (options.keys.empty()) {
        // Answer the prompt, take 48 kHz in the sound set-up (one item down,
        // one value left) and accept it; the invitation's keys follow when it is up.
        recorder.defaultScript = true;
        for (auto [at, key] : {std::pair{0.5, kSpace}, {1.0, kDown}, {1.1, kLeft}, {1.2, kEnter}})
            host.AddKey(SecondsToUnits(at), key);
        recorder.lastKeyTime = SecondsToUnits(1.2);
        if (auto start = InvitationStartEstimate(dataDir / "kestrel.s3m")) {
            std::ifstream text(dataDir / "kestrel.inv", std::ios::binary);
            int lines = 0;
            for (std::string line; std::getline(text, line);) ++lines;
            const int pages = (effects::ScrollLimit(lines) + kPageRows - 1) / kPageRows;
            recorder.expectedEnd = SecondsToUnits(1.2 + *start + kPageSeconds * (pages + 1) + 1.0);
        }
    } else {
        for (const host::ScriptedKey& key : keys) host.AddKey(toUnits(key.timeNs), key.keystroke);
        recorder.lastKeyTime = keys.empty() ? 0 : toUnits(keys.back().timeNs);
        recorder.expectedEnd = recorder.lastKeyTime + kUnits;
    }
    if (options.until > 0)
        recorder.expectedEnd = std::min(recorder.expectedEnd.value_or(UINT64_MAX), SecondsToUnits(options.until));

    host.onPicture = [&recorder](const host::Picture& picture, host::PresentKind kind, uint64_t time) {
        recorder.OnPicture(picture, kind, time);
    };
    host.onAudio = [&recorder](const int16_t* samples, int frames) { recorder.OnAudio(samples, frames); };


    const fs::path previous = fs::current_path();
    fs::current_path(dataDir);
    kestrel::RunShow(host);
    fs::current_path(previous);
    const bool finished = recorder.Finish(host.Now());

    if (rawVideo) std::fclose(rawVideo);
    if (rawAudio) std::fclose(rawAudio);

    if (recorder.interrupted || gSignal.load() != 0) {
        const bool progressShown = !options.quiet && isatty(STDERR_FILENO);
        std::fprintf(stderr, "%skestrel-capture: interrupted; nothing written\n", progressShown ? "\n" : "");
        return 130;
    }
    if (!finished) return fail(recorder.error);
    if (!recorder.ReachedShow() && recorder.EndedTheShow())
        return fail("--until ends the show before its first picture: nothing to record");
    if (!recorder.ReachedShow()) {
        std::string why = LastLine(host.Stderr());
        if (why.empty()) why = LastLine(host.Stdout());
        return fail("the show ended before its first picture" + (why.empty() ? std::string() : ": \"" + why + "\""));
    }
    if (!options.output.empty() && !videoFile.Commit(error)) return fail(error);
    if (!options.wavPath.empty() && !wavFile.Commit(error)) return fail(error);
    if (!options.pngDir.empty() && !pngFolder.Commit(error)) return fail(error);
    return 0;
}

}  // namespace capture
