#include "capture/frame_maker.h"

#include <cstring>

extern "C" {
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

namespace capture {

// Frames of one pixel format: the encoder may still hold some of them.
struct FrameMaker::Form {
    AVPixelFormat format;
    std::vector<AVFrame*> pool;
    AVFrame* current = nullptr;  // the last one made

    explicit Form(AVPixelFormat f) : format(f) {}
    ~Form() {
        for (AVFrame*& frame : pool) av_frame_free(&frame);
    }
};

void FrameMaker::SwsFree::operator()(SwsContext* c) const { sws_freeContext(c); }

FrameMaker::FrameMaker(int width, int height, bool crt, FrameForms forms)
    : width_(width), height_(height), crt_(crt), forms_(forms), scaler_(width, height) {
    // The CRT look is drawn in RGB and converted, so it needs that form too.
    if (crt_ && forms_.yuv) forms_.bgr = true;
    if (forms_.bgr) bgr_ = std::make_unique<Form>(AV_PIX_FMT_BGR0);
    if (forms_.yuv) yuv_ = std::make_unique<Form>(AV_PIX_FMT_YUV420P);
}

FrameMaker::~FrameMaker() = default;

// A frame of the pool that the encoder has let go of (never the one that may
// still be sent again), or a new one.
AVFrame* FrameMaker::Fresh(Form& form) {
    for (AVFrame* frame : form.pool)
        if (frame != form.current && av_frame_is_writable(frame)) return frame;
    AVFrame* frame = av_frame_alloc();
    if (!frame) return nullptr;
    frame->format = form.format;
    frame->width = width_;
    frame->height = height_;
    if (av_frame_get_buffer(frame, 0) < 0) {
        av_frame_free(&frame);
        return nullptr;
    }
    form.pool.push_back(frame);
    return frame;
}

bool FrameMaker::Make(const host::Picture& picture, Frame& frame, std::string& error) {
    const bool same = madeValid_ && picture.width == made_.width && picture.height == made_.height &&
                      picture.dac == made_.dac && picture.pixels == made_.pixels;
    if (!same) {
        AVFrame* bgr = bgr_ ? Fresh(*bgr_) : nullptr;
        AVFrame* yuv = yuv_ ? Fresh(*yuv_) : nullptr;
        if ((bgr_ && !bgr) || (yuv_ && !yuv)) return error = "out of memory for a frame", false;
        if (crt_) {
            DrawCrt(picture, bgr);
            if (yuv && !ConvertToYuv(bgr, yuv)) return error = "cannot convert the CRT look to YUV", false;
        } else {
            if (bgr) scaler_.Scale(picture, bgr->data[0], bgr->linesize[0]);
            if (yuv) scaler_.ScaleYuv420(picture, yuv->data, yuv->linesize);
        }
        if (bgr_) bgr_->current = bgr;
        if (yuv_) yuv_->current = yuv;
        made_ = picture;
        madeValid_ = true;
    }
    frame.bgr = bgr_ ? bgr_->current : nullptr;
    frame.yuv = yuv_ ? yuv_->current : nullptr;
    return true;
}

void FrameMaker::DrawCrt(const host::Picture& picture, AVFrame* out) {
    uint8_t* data = out->data[0];
    const int stride = out->linesize[0];
    for (int y = 0; y < height_; ++y) std::memset(data + size_t(y) * size_t(stride), 0, size_t(width_) * 4);
    const bool empty = picture.width <= 0 || picture.height <= 0 ||
                       picture.pixels.size() < size_t(picture.width) * size_t(picture.height);
    if (empty) return;
    uint32_t colour[256];
    for (int i = 0; i < 256; ++i)
        colour[i] = uint32_t(host::Picture::To8Bit(picture.dac[size_t(3 * i)])) << 16 |
                    uint32_t(host::Picture::To8Bit(picture.dac[size_t(3 * i + 1)])) << 8 |
                    host::Picture::To8Bit(picture.dac[size_t(3 * i + 2)]);
    const host::ScreenRect d = scaler_.Layout(picture.width, picture.height).dest;
    look_.Draw(picture.pixels.data(), picture.width, picture.height, colour, d.w, d.h,
               data + size_t(d.y) * size_t(stride) + size_t(d.x) * 4, stride);
}

// Beams have colours of their own, not the palette's: the look is drawn in
// RGB and converted as a whole (BT.709, limited range, as the plain frames are).
bool FrameMaker::ConvertToYuv(const AVFrame* bgr, AVFrame* yuv) {
    if (!toYuv_) {
        toYuv_.reset(sws_getContext(width_, height_, AV_PIX_FMT_BGR0, width_, height_, AV_PIX_FMT_YUV420P,
                                    SWS_BILINEAR | SWS_ACCURATE_RND | SWS_BITEXACT, nullptr, nullptr, nullptr));
        if (!toYuv_) return false;
        const int* bt709 = sws_getCoefficients(SWS_CS_ITU709);
        sws_setColorspaceDetails(toYuv_.get(), bt709, 1, bt709, 0, 0, 1 << 16, 1 << 16);
    }
    return sws_scale(toYuv_.get(), bgr->data, bgr->linesize, 0, height_, yuv->data, yuv->linesize) == height_;
}

}  // namespace capture
