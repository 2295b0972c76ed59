#include "capture/timeline.h"

#include <algorithm>
#include <cmath>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

#include "capture/media.h"
#include "effects/effects.h"

namespace capture {

namespace {

constexpr uint64_t kUnits = host::VirtualHost::kUnitsPerSecond;
// Virtual time of one output audio sample: exact at 48 kHz.
constexpr uint64_t kUnitsPerSample = kUnits / kAudioRate;
static_assert(kUnits % kAudioRate == 0);

// A show whose script never ends it stops this long after the last key once
// the invitation (which runs until a key ends it) is up.
constexpr uint64_t kIdleAfterScript = 60 * kUnits;
// With --whole, the exit report stays this long after the program ends.
constexpr uint64_t kWholeTail = 3 * kUnits;

}  // namespace

// Converts one opening of the show's audio output to 48 kHz stereo.
class Timeline::Converter {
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

Timeline::Timeline(const Options& options, host::VirtualHost& host, std::vector<Sink*> sinks, KeyPlan& keys,
                   ProgressLine& progress, const std::atomic<int>& interrupt)
    : options_(options),
      host_(host),
      sinks_(std::move(sinks)),
      keys_(keys),
      progress_(progress),
      interrupt_(interrupt),
      converter_(std::make_unique<Converter>()) {
    FrameForms forms;
    for (Sink* sink : sinks_) {
        const FrameForms wants = sink->Wants();
        forms.bgr |= wants.bgr;
        forms.yuv |= wants.yuv;
    }
    if (forms.Any()) frames_ = std::make_unique<FrameMaker>(options.width, options.height, options.crt, forms);
    if (options.fps == 0) framePeriod_ = (kUnits + uint64_t(options.machineRate) / 2) / uint64_t(options.machineRate);
    if (options.until > 0) limit_ = uint64_t(std::llround(options.until * double(kUnits)));
    shown_.width = 0;  // a black screen until the first present
}

Timeline::~Timeline() = default;

void Timeline::OnPicture(const host::Picture& picture, host::PresentKind kind, uint64_t time) {
    if (ended_ || failed_) return;
    if (interrupt_.load() != 0) {
        interrupted_ = true;
        Stop(time);
        return;
    }
    if (inInvitationSince_ == 0 && effects::CurrentPhase == effects::Phase::Invitation &&
        kind == host::PresentKind::Frame) {
        inInvitationSince_ = time;
        keys_.OnInvitation(time);
    }
    // --until, or a script that will never end the show: end it as a
    // closed window would. The video stops there, or with --whole goes on
    // through the show's own end to its exit report.
    const uint64_t idleEnd =
        inInvitationSince_ != 0 ? std::max(keys_.LastKeyTime(), inInvitationSince_) + kIdleAfterScript : UINT64_MAX;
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
    progress_.Update(time, keys_.ExpectedEnd(), false);
}

void Timeline::OnAudio(const int16_t* samples, int frames) {
    if (ended_ || failed_) return;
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
        if (!converter_->Reset(format.rate, format.channels)) return Fail("cannot convert the show's audio to 48 kHz");
    }
    const int16_t* out = nullptr;
    const int n = converter_->Convert(samples, frames, out);
    Place(segmentAbsolute_ + segmentOut_, out, n);
    segmentOut_ += uint64_t(n);
}

bool Timeline::Finish(uint64_t time) {
    if (!ended_) Stop(time);
    if (failed_) return false;
    if (!started_) return true;
    if (options_.whole) {
        // The exit report stays on the screen a moment.
        end_ = end_ + kWholeTail;
        EmitBefore(end_);
    }
    FlushSegment();
    const uint64_t totalSamples = (end_ - t0_ + kUnitsPerSample / 2) / kUnitsPerSample;
    PadAudioTo(totalSamples);
    if (failed_) return false;
    std::string why;
    for (Sink* sink : sinks_)
        if (!sink->Finish(why)) return Fail(why), false;
    progress_.Update(end_, keys_.ExpectedEnd(), true);
    return !failed_;
}

void Timeline::Fail(const std::string& why) {
    if (failed_) return;
    failed_ = true;
    error_ = why;
    host_.Mailbox().RequestQuit();
}

uint64_t Timeline::FrameTime(uint64_t k) const {
    if (options_.fps > 0) return t0_ + uint64_t((unsigned __int128)k * kUnits / uint64_t(options_.fps));
    return t0_ + k * framePeriod_;
}

void Timeline::Begin(uint64_t t0) {
    started_ = true;
    t0_ = t0;
    audioBase_ = (t0 + kUnitsPerSample / 2) / kUnitsPerSample;
    // Samples that came before the picture did.
    std::vector<int16_t> early;
    early.swap(pending_);
    if (!early.empty()) Place(pendingStart_, early.data(), int(early.size() / kAudioChannels));
}

void Timeline::Stop(uint64_t time) {
    if (ended_) return;
    if (started_) {
        end_ = std::max(t0_, time);
        EmitBefore(end_);
    }
    ended_ = true;
    host_.Mailbox().RequestQuit();
}

void Timeline::EmitBefore(uint64_t time) {
    while (!failed_ && FrameTime(nextFrame_) < time) {
        Emit();
        ++nextFrame_;
    }
}

void Timeline::Emit() {
    if (!frames_) return;  // the sound alone
    Frame frame;
    frame.number = nextFrame_;
    std::string why;
    if (!frames_->Make(shown_, frame, why)) return Fail(why);
    for (Sink* sink : sinks_)
        if (!sink->OnFrame(frame, why)) return Fail(why);
}

// 48 kHz stereo samples whose first one belongs at `absolute` (in samples
// from the program's start).
void Timeline::Place(uint64_t absolute, const int16_t* samples, int frames) {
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

void Timeline::PadAudioTo(uint64_t count) {
    static const std::vector<int16_t> silence(4096 * kAudioChannels, 0);
    while (!failed_ && audioWritten_ < count) {
        const int n = int(std::min<uint64_t>(count - audioWritten_, 4096));
        WriteSamples(silence.data(), n);
    }
}

void Timeline::WriteSamples(const int16_t* samples, int frames) {
    std::string why;
    for (Sink* sink : sinks_)
        if (!sink->OnAudio(samples, frames, why)) return Fail(why);
    audioWritten_ += uint64_t(frames);
}

void Timeline::FlushSegment() {
    if (segmentRate_ == 0) return;
    const int16_t* out = nullptr;
    const int n = converter_->Convert(nullptr, 0, out);
    Place(segmentAbsolute_ + segmentOut_, out, n);
    segmentOut_ += uint64_t(n);
    segmentRate_ = 0;
}

}  // namespace capture
