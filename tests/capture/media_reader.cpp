/*
 * Decodes a media file through FFmpeg and fills DecodedMedia with what it finds: stream facts,
 * each video picture handed to the callback, and the signed 16-bit audio. It opens the container
 * and picks the best video and audio stream. It opens a single-threaded decoder for each stream it
 * finds. It routes each packet to the decoder of its stream, collecting ready frames after every
 * packet. A final flush of each decoder releases frames it still holds before everything is freed.
 */
#include "capture/media_reader.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/pixdesc.h>
}

namespace testing_support {

bool DecodeMedia(const std::string& path, DecodedMedia& media,
                 const std::function<void(int64_t index, const uint8_t* pixels, int stride)>& onFrame,
                 std::string& error) {
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) {
        error = "cannot open " + path;
        return false;
    }
    avformat_find_stream_info(format, nullptr);
    // Slot 0 is always video and slot 1 audio, in decoders, streams, types and the drain lambda
    // alike.
    AVCodecContext* decoders[2] = {nullptr, nullptr};
    int streams[2] = {-1, -1};
    const AVMediaType types[2] = {AVMEDIA_TYPE_VIDEO, AVMEDIA_TYPE_AUDIO};
    for (int i = 0; i < 2; ++i) {
        streams[i] = av_find_best_stream(format, types[i], -1, -1, nullptr, 0);
        // A stream type the file lacks leaves its decoder null, and every later loop skips that
        // slot.
        if (streams[i] < 0) continue;
        const AVCodecParameters* par = format->streams[streams[i]]->codecpar;
        const AVCodec* codec = avcodec_find_decoder(par->codec_id);
        decoders[i] = avcodec_alloc_context3(codec);
        avcodec_parameters_to_context(decoders[i], par);
        decoders[i]->thread_count = 1;
        avcodec_open2(decoders[i], codec, nullptr);
        (i == 0 ? media.videoCodec : media.audioCodec) = codec->name;
    }
    if (decoders[0]) {
        media.width = decoders[0]->width;
        media.height = decoders[0]->height;
        const AVRational rate = format->streams[streams[0]]->avg_frame_rate;
        media.rateNum = rate.num;
        media.rateDen = rate.den;
    }
    if (decoders[1]) {
        media.sampleRate = decoders[1]->sample_rate;
        media.channels = decoders[1]->ch_layout.nb_channels;
    }
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    // Pulls every frame the decoder has ready; pixelFormat is rewritten per picture, so it ends as
    // the last picture's format.
    auto drain = [&](int i) {
        while (avcodec_receive_frame(decoders[i], frame) == 0) {
            if (i == 0) {
                media.pixelFormat = av_get_pix_fmt_name(AVPixelFormat(frame->format));
                // The index is the count before incrementing, so the first picture is 0; only
                // plane 0 and its linesize reach the callback.
                if (onFrame) onFrame(media.frames, frame->data[0], frame->linesize[0]);
                ++media.frames;
            } else if (frame->format == AV_SAMPLE_FMT_S16) {
                const int16_t* s = reinterpret_cast<const int16_t*>(frame->data[0]);
                // Only packed S16 frames are kept, as nb_samples times channels values, e.g. 1024
                // stereo samples append 2048; other sample formats add nothing.
                media.audio.insert(media.audio.end(), s, s + size_t(frame->nb_samples) * size_t(media.channels));
            }
            av_frame_unref(frame);
        }
    };
    while (av_read_frame(format, packet) >= 0) {
        for (int i = 0; i < 2; ++i) {
            if (decoders[i] && packet->stream_index == streams[i]) {
                avcodec_send_packet(decoders[i], packet);
                drain(i);
            }
        }
        av_packet_unref(packet);
    }
    for (int i = 0; i < 2; ++i) {
        if (!decoders[i]) continue;
        // A null packet puts the decoder into draining, so the following drain collects frames
        // still buffered.
        avcodec_send_packet(decoders[i], nullptr);
        drain(i);
        avcodec_free_context(&decoders[i]);
    }
    av_frame_free(&frame);
    av_packet_free(&packet);
    avformat_close_input(&format);
    // Success depends only on opening the file; a file with no usable streams still returns true.
    return true;
}

}  // namespace testing_support
