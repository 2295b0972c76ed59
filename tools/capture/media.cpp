/*
 * Picks a container and codecs from the output's file name, then encodes BGR0 or YUV 4:2:0 video
 * frames and interleaved 16-bit stereo audio with libavcodec and muxes them with libavformat.
 * MediaWriter keeps every FFmpeg object in a State whose destructor frees whatever exists, so a
 * failed Open or an unfinished run still releases what was made. Open must come first: it
 * allocates the output context, opens the encoders, opens the file and writes the header.
 * WriteVideo and WriteAudio feed the encoders, whose packets go to the interleaving muxer, for
 * H.264 through a unit filter first; Finish flushes encoders, filter and audio FIFO before the
 * trailer.
 */
#include "capture/media.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavcodec/bsf.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
}

namespace capture {

namespace {

// FFmpeg's text for an error code, as a std::string for messages.
std::string AvError(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

// The extension with its dot, lower-cased byte by byte so that "OUT.MP4" picks mp4 as "out.mp4"
// does; empty when the name has none.
std::string LowerExtension(const std::string& path) {
    std::string ext = std::filesystem::path(path).extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return ext;
}

// Encoders whose output depends only on their input: a fixed number of
// threads, and no version strings or times where they can be left out.
constexpr int kEncoderThreads = 2;

}  // namespace

// Matroska is checked first because it is the only container here that takes both the lossless
// pair and H.264/AAC; every other extension refuses --lossless. Example: "clip.webm" gives webm
// with VP9/Opus, and with lossless the .mkv message. plan.path is set even when this fails.
bool ChooseFormat(const std::string& path, bool lossless, MediaPlan& plan, std::string& error) {
    const std::string ext = LowerExtension(path);
    plan.path = path;
    if (ext == ".mkv") {
        plan.muxer = "matroska";
        plan.codecs = lossless ? Codecs::Ffv1Flac : Codecs::H264Aac;
        return true;
    }
    if (lossless) {
        error = "--lossless writes FFV1 and FLAC in Matroska: give the output a .mkv name";
        return false;
    }
    if (ext == ".mp4" || ext == ".m4v") {
        plan.muxer = "mp4";
        plan.codecs = Codecs::H264Aac;
        return true;
    }
    if (ext == ".mov") {
        plan.muxer = "mov";
        plan.codecs = Codecs::H264Aac;
        return true;
    }
    if (ext == ".webm") {
        plan.muxer = "webm";
        plan.codecs = Codecs::Vp9Opus;
        return true;
    }
    // "video" has no extension and gets the first message; "video.avi" gets the second, quoting
    // ".avi".
    error = ext.empty() ? "the output has no extension: name it .mp4, .mkv, .webm or .mov"
                        : "unknown extension \"" + ext + "\": name the output .mp4, .mkv, .webm or .mov";
    return false;
}

// Every FFmpeg object of one output; a null pointer means not made, and the destructor frees what
// exists, wherever Open stopped.
struct MediaWriter::State {
    MediaPlan plan;
    AVFormatContext* format = nullptr;
    // True from avio_open until Finish's avio_closep, so the destructor closes the file only while
    // this writer has it open.
    bool fileOpen = false;
    // Set once the header is written; Finish refuses to run without it.
    bool headerWritten = false;

    AVCodecContext* video = nullptr;
    AVStream* videoStream = nullptr;
    AVBSFContext* bsf = nullptr;  // strips the encoder's version banner
    // Frames sent so far, used as each video frame's timestamp in the one-tick-a-frame time base.
    int64_t videoPts = 0;

    AVCodecContext* audio = nullptr;
    AVStream* audioStream = nullptr;
    AVFrame* audioFrame = nullptr;
    AVAudioFifo* fifo = nullptr;
    // Samples sent so far, each audio frame's timestamp in the 1/48000 time base.
    int64_t audioPts = 0;
    // Samples per encoder frame; OpenAudio replaces it with the codec's own size, keeping 1024 for
    // codecs that report none.
    int audioFrameSize = 1024;

    AVPacket* packet = nullptr;

    ~State() {
        av_bsf_free(&bsf);
        av_frame_free(&audioFrame);
        if (fifo) av_audio_fifo_free(fifo);
        avcodec_free_context(&video);
        avcodec_free_context(&audio);
        av_packet_free(&packet);
        if (format) {
            if (fileOpen) avio_closep(&format->pb);
            avformat_free_context(format);
        }
    }

    // The name for messages: the user's name when given, else the path written.
    const std::string& Name() const { return plan.shownName.empty() ? plan.path : plan.shownName; }

    // Builds "what: FFmpeg's reason" and returns false, so callers can return it directly.
    bool Fail(std::string& error, const std::string& what, int code) {
        error = what + ": " + AvError(code);
        return false;
    }

    bool OpenVideo(std::string& error);
    bool OpenAudio(std::string& error);
    bool WritePacketsOf(AVCodecContext* codec, AVStream* stream, std::string& error);
    bool Mux(AVPacket* pkt, AVStream* stream, std::string& error);
    bool DrainFilter(std::string& error);
    bool SendAudio(bool flush, std::string& error);
};

// Needs format allocated first, since the global-header flag depends on the container; the encoder
// is looked up by name, so an FFmpeg built without it fails here with a clear message.
bool MediaWriter::State::OpenVideo(std::string& error) {
    const char* name = plan.codecs == Codecs::Ffv1Flac ? "ffv1" : plan.codecs == Codecs::Vp9Opus ? "libvpx-vp9" : "libx264";
    const AVCodec* codec = avcodec_find_encoder_by_name(name);
    if (!codec) {
        error = std::string("this FFmpeg has no ") + name + " encoder";
        return false;
    }
    video = avcodec_alloc_context3(codec);
    video->width = plan.width;
    video->height = plan.height;
    // The time base is the inverse of the frame rate, so one pts tick is one frame: at 70/1 a tick
    // is 1/70 second.
    video->time_base = AVRational{plan.rateDen, plan.rateNum};
    video->framerate = AVRational{plan.rateNum, plan.rateDen};
    video->sample_aspect_ratio = AVRational{1, 1};
    video->thread_count = kEncoderThreads;
    video->flags |= AV_CODEC_FLAG_BITEXACT;
    // Containers that keep codec set-up in their header ask for it out of band; the flag must be
    // set before avcodec_open2.
    if (format->oformat->flags & AVFMT_GLOBALHEADER) video->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    AVDictionary* options = nullptr;
    if (plan.codecs == Codecs::Ffv1Flac) {
        // FFV1 takes the capture's BGR0 pixels as they are, every frame a key frame, so no colour
        // conversion loses anything.
        video->pix_fmt = AV_PIX_FMT_BGR0;
        video->gop_size = 1;
        video->thread_type = FF_THREAD_SLICE;
        av_dict_set(&options, "level", "3", 0);
        av_dict_set(&options, "slices", "4", 0);
        av_dict_set(&options, "slicecrc", "1", 0);
        // Golomb-Rice rather than the range coder: larger files, but the
        // capture's speed is bound by this encoder.
        av_dict_set(&options, "coder", "rice", 0);
    } else {
        video->pix_fmt = AV_PIX_FMT_YUV420P;
        video->color_range = AVCOL_RANGE_MPEG;
        video->colorspace = AVCOL_SPC_BT709;
        video->color_primaries = AVCOL_PRI_BT709;
        video->color_trc = AVCOL_TRC_BT709;
        video->chroma_sample_location = AVCHROMA_LOC_CENTER;  // each the mean of its 2x2 pixels
        // A key frame every 2 seconds, so that players can seek.
        video->gop_size = std::max(1, 2 * plan.rateNum / plan.rateDen);
        if (plan.codecs == Codecs::H264Aac) {
            // The fastest preset: anything slower falls below real time at
            // 1440x1080 and 70 frames a second on a two-core machine.
            av_dict_set(&options, "preset", "ultrafast", 0);
            av_dict_set(&options, "crf", "20", 0);
            av_dict_set(&options, "profile", "high", 0);
        } else {
            av_dict_set(&options, "crf", "30", 0);
            av_dict_set(&options, "b", "0", 0);
            av_dict_set(&options, "deadline", "realtime", 0);
            av_dict_set(&options, "cpu-used", "8", 0);
            av_dict_set(&options, "row-mt", "1", 0);
        }
    }
    // avcodec_open2 takes out of the dictionary the options it used; what remains is freed either
    // way.
    int code = avcodec_open2(video, codec, &options);
    av_dict_free(&options);
    if (code < 0) return Fail(error, std::string("cannot open the ") + name + " encoder", code);
    // The stream takes the encoder's time base, rates and parameters after avcodec_open2, so the
    // muxer describes what the encoder actually produces, extradata included.
    videoStream = avformat_new_stream(format, nullptr);
    videoStream->time_base = video->time_base;
    videoStream->avg_frame_rate = video->framerate;
    videoStream->r_frame_rate = video->framerate;
    videoStream->sample_aspect_ratio = video->sample_aspect_ratio;
    avcodec_parameters_from_context(videoStream->codecpar, video);

    if (plan.codecs == Codecs::H264Aac) {
        // x264 writes its version and settings into the stream; the picture
        // does not need them, and leaving them out keeps files comparable
        // across encoder versions.
        if (const AVBitStreamFilter* filter = av_bsf_get_by_name("filter_units")) {
            // If the filter is missing or fails to allocate or initialise, bsf stays null and
            // WritePacketsOf muxes the encoder's packets directly.
            if (av_bsf_alloc(filter, &bsf) == 0) {
                av_opt_set(bsf->priv_data, "remove_types", "6", 0);
                // After a successful init the stream takes the filter's output parameters instead,
                // since those are what reach the muxer.
                avcodec_parameters_copy(bsf->par_in, videoStream->codecpar);
                bsf->time_base_in = video->time_base;
                if (av_bsf_init(bsf) < 0) av_bsf_free(&bsf);
                else avcodec_parameters_copy(videoStream->codecpar, bsf->par_out);
            }
        }
    }

    return true;
}

bool MediaWriter::State::OpenAudio(std::string& error) {
    // PcmOnly selects pcm_s16le, and H264Aac falls through to the last branch, aac.
    const char* name = plan.codecs == Codecs::Ffv1Flac ? "flac"
                       : plan.codecs == Codecs::Vp9Opus ? "libopus"
                       : plan.codecs == Codecs::PcmOnly ? "pcm_s16le"
                                                        : "aac";
    const AVCodec* codec = avcodec_find_encoder_by_name(name);
    if (!codec) {
        error = std::string("this FFmpeg has no ") + name + " encoder";
        return false;
    }
    audio = avcodec_alloc_context3(codec);
    audio->sample_rate = kAudioRate;
    av_channel_layout_default(&audio->ch_layout, kAudioChannels);
    audio->time_base = AVRational{1, kAudioRate};
    audio->flags |= AV_CODEC_FLAG_BITEXACT;
    audio->thread_count = 1;
    if (format->oformat->flags & AVFMT_GLOBALHEADER) audio->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    // 16-bit in where the codec takes it, else its float planes.
    audio->sample_fmt = AV_SAMPLE_FMT_S16;
    // The aac encoder here takes float planes, so WriteAudio converts for it; Opus keeps 16-bit
    // input and only gets a bit rate.
    if (plan.codecs == Codecs::H264Aac) {
        audio->sample_fmt = AV_SAMPLE_FMT_FLTP;
        audio->bit_rate = 192000;
    } else if (plan.codecs == Codecs::Vp9Opus) {
        audio->bit_rate = 160000;
    }
    int code = avcodec_open2(audio, codec, nullptr);
    if (code < 0) return Fail(error, std::string("cannot open the ") + name + " encoder", code);
    audioStream = avformat_new_stream(format, nullptr);
    audioStream->time_base = audio->time_base;
    avcodec_parameters_from_context(audioStream->codecpar, audio);
    // A frame_size of 0 means the codec takes frames of any size; those are fed 1024 samples at a
    // time.
    audioFrameSize = audio->frame_size > 0 ? audio->frame_size : 1024;
    // Room for four frames to start with; av_audio_fifo_write grows it when WriteAudio brings
    // more.
    fifo = av_audio_fifo_alloc(audio->sample_fmt, kAudioChannels, audioFrameSize * 4);
    audioFrame = av_frame_alloc();
    if (!fifo || !audioFrame) {
        error = "out of memory for the audio";
        return false;
    }
    return true;
}

// State exists from construction, so the destructor's cleanup also covers a writer whose Open
// failed or never ran.
MediaWriter::MediaWriter() : state_(std::make_unique<State>()) {}
MediaWriter::~MediaWriter() = default;

// The encoders are opened before the file and the header because the header needs each stream's
// parameters; a failure at any step returns and leaves what was made to the destructor.
bool MediaWriter::Open(const MediaPlan& plan, std::string& error) {
    State& s = *state_;
    s.plan = plan;
    int code = avformat_alloc_output_context2(&s.format, nullptr, plan.muxer.c_str(), plan.path.c_str());
    if (code < 0 || !s.format) return s.Fail(error, "cannot make a " + plan.muxer + " file", code);
    // Keeps the muxer's own version string and times out of the file, as kEncoderThreads' comment
    // asks of the encoders.
    s.format->flags |= AVFMT_FLAG_BITEXACT;
    s.packet = av_packet_alloc();
    // No video encoder for PcmOnly or a plan without video; video then stays null and WriteVideo
    // and NewVideoFrame do nothing.
    if (plan.video && plan.codecs != Codecs::PcmOnly && !s.OpenVideo(error)) return false;
    if (!s.OpenAudio(error)) return false;
    code = avio_open(&s.format->pb, plan.path.c_str(), AVIO_FLAG_WRITE);
    if (code < 0) return s.Fail(error, "cannot write " + s.Name(), code);
    s.fileOpen = true;
    AVDictionary* options = nullptr;
    // The index at the front, so that the file plays while it downloads.
    if (plan.muxer == "mp4" || plan.muxer == "mov") av_dict_set(&options, "movflags", "+faststart", 0);
    code = avformat_write_header(s.format, &options);
    av_dict_free(&options);
    if (code < 0) return s.Fail(error, "cannot write " + s.Name(), code);
    s.headerWritten = true;
    return true;
}

// av_interleaved_write_frame orders the two streams' packets by time and takes over the packet's
// data, leaving pkt blank for the next receive.
bool MediaWriter::State::Mux(AVPacket* pkt, AVStream* stream, std::string& error) {
    pkt->stream_index = stream->index;
    const int code = av_interleaved_write_frame(format, pkt);
    if (code < 0) return Fail(error, "cannot write " + Name(), code);
    return true;
}

// Pulls every packet the encoder has ready; EAGAIN (wants more input) and EOF (fully flushed) both
// end the loop as success. Filtered video packets are rescaled in DrainFilter; the rest go from
// the encoder's time base to the stream's, which the muxer may have changed when writing the
// header.
bool MediaWriter::State::WritePacketsOf(AVCodecContext* codec, AVStream* stream, std::string& error) {
    for (;;) {
        int code = avcodec_receive_packet(codec, packet);
        if (code == AVERROR(EAGAIN) || code == AVERROR_EOF) return true;
        if (code < 0) return Fail(error, "the encoder failed", code);
        if (codec == video && bsf) {
            code = av_bsf_send_packet(bsf, packet);
            if (code < 0) return Fail(error, "the stream filter failed", code);
            if (!DrainFilter(error)) return false;
            continue;
        }
        av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
        if (!Mux(packet, stream, error)) return false;
    }
}

// Muxes each packet the filter returns; EAGAIN (wants more input) and EOF (flushed) are the normal
// ends, anything else fails.
bool MediaWriter::State::DrainFilter(std::string& error) {
    int code;
    while ((code = av_bsf_receive_packet(bsf, packet)) == 0) {
        av_packet_rescale_ts(packet, bsf->time_base_out, videoStream->time_base);
        if (!Mux(packet, videoStream, error)) return false;
    }
    if (code != AVERROR(EAGAIN) && code != AVERROR_EOF) return Fail(error, "the stream filter failed", code);
    return true;
}

// False before Open and for outputs without video, since there is no video encoder then.
bool MediaWriter::WantsYuv420() const { return state_->video && state_->video->pix_fmt == AV_PIX_FMT_YUV420P; }

// Null both when there is no video and when memory runs out; alignment 0 lets FFmpeg pick its
// default.
AVFrame* MediaWriter::NewVideoFrame() const {
    const State& s = *state_;
    if (!s.video) return nullptr;
    AVFrame* frame = av_frame_alloc();
    if (!frame) return nullptr;
    frame->format = s.video->pix_fmt;
    frame->width = s.plan.width;
    frame->height = s.plan.height;
    if (av_frame_get_buffer(frame, 0) < 0) av_frame_free(&frame);
    return frame;
}

bool MediaWriter::WriteVideo(AVFrame* frame, std::string& error) {
    State& s = *state_;
    if (!s.video) return true;
    // The caller's pts is overwritten with the frame count, so timestamps set by the caller have
    // no effect.
    frame->pts = s.videoPts++;
    const int code = avcodec_send_frame(s.video, frame);
    if (code < 0) return s.Fail(error, "the video encoder failed", code);
    return s.WritePacketsOf(s.video, s.videoStream, error);
}

// Sends whole encoder frames while the FIFO holds one; with flush the shorter last frame goes too.
// Example: 2500 samples and a frame of 1024 send 1024 and 1024 and keep 452 until the flush. Each
// frame gets fresh buffers after the unref, since the encoder may still hold the last ones.
bool MediaWriter::State::SendAudio(bool flush, std::string& error) {
    while (av_audio_fifo_size(fifo) >= audioFrameSize || (flush && av_audio_fifo_size(fifo) > 0)) {
        const int n = std::min(audioFrameSize, av_audio_fifo_size(fifo));
        av_frame_unref(audioFrame);
        audioFrame->nb_samples = n;
        audioFrame->format = audio->sample_fmt;
        audioFrame->sample_rate = kAudioRate;
        av_channel_layout_copy(&audioFrame->ch_layout, &audio->ch_layout);
        int code = av_frame_get_buffer(audioFrame, 0);
        if (code < 0) return Fail(error, "out of memory for the audio", code);
        av_audio_fifo_read(fifo, reinterpret_cast<void**>(audioFrame->data), n);
        audioFrame->pts = audioPts;
        audioPts += n;
        code = avcodec_send_frame(audio, audioFrame);
        if (code < 0) return Fail(error, "the audio encoder failed", code);
        if (!WritePacketsOf(audio, audioStream, error)) return false;
    }
    return true;
}

bool MediaWriter::WriteAudio(const int16_t* samples, int frames, std::string& error) {
    State& s = *state_;
    // Zero or negative counts add nothing and send nothing.
    if (frames <= 0) return true;
    // 16-bit input stays interleaved, so one plane holds both channels, matching the FIFO made
    // with the codec's format.
    if (s.audio->sample_fmt == AV_SAMPLE_FMT_S16) {
        void* planes[1] = {const_cast<int16_t*>(samples)};
        av_audio_fifo_write(s.fifo, planes, frames);
    } else {
        // Float planes: 16-bit values scaled exactly, as FFmpeg's converter does.
        static thread_local std::vector<float> left, right;
        left.resize(size_t(frames));
        right.resize(size_t(frames));
        for (int i = 0; i < frames; ++i) {
            // Even indices are left, odd right; dividing by 32768 maps -32768 to exactly -1.0 and
            // 32767 to just below 1.0.
            left[size_t(i)] = float(samples[2 * i]) * (1.0f / 32768.0f);
            right[size_t(i)] = float(samples[2 * i + 1]) * (1.0f / 32768.0f);
        }
        void* planes[2] = {left.data(), right.data()};
        av_audio_fifo_write(s.fifo, planes, frames);
    }
    return s.SendAudio(false, error);
}

// The video encoder is flushed, then the filter by a null packet so it gives up what it holds,
// then the last partial audio frame and the audio encoder; the trailer comes only after every
// packet is muxed.
bool MediaWriter::Finish(std::string& error) {
    State& s = *state_;
    if (!s.headerWritten) {
        error = "nothing was written";
        return false;
    }
    if (s.video) {
        avcodec_send_frame(s.video, nullptr);
        if (!s.WritePacketsOf(s.video, s.videoStream, error)) return false;
        if (s.bsf) {
            av_bsf_send_packet(s.bsf, nullptr);
            if (!s.DrainFilter(error)) return false;
        }
    }
    if (!s.SendAudio(true, error)) return false;
    avcodec_send_frame(s.audio, nullptr);
    if (!s.WritePacketsOf(s.audio, s.audioStream, error)) return false;
    int code = av_write_trailer(s.format);
    if (code < 0) return s.Fail(error, "cannot write " + s.Name(), code);
    code = avio_closep(&s.format->pb);
    // Cleared whatever avio_closep returns, since it frees the I/O context in either case and the
    // destructor must not close it again.
    s.fileOpen = false;
    if (code < 0) return s.Fail(error, "cannot write " + s.Name(), code);
    return true;
}

}  // namespace capture
