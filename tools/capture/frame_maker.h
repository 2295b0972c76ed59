// The show's picture made into a video frame, in the forms the outputs take:
// scaled as the window does (or drawn with its CRT look) straight into
// reference-counted FFmpeg frames that the encoder can keep without a copy.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "capture/scaler.h"
#include "capture/sink.h"
#include "host/image/crt_look.h"
#include "host/picture.h"

struct SwsContext;

namespace capture {

class FrameMaker {
public:
    FrameMaker(int width, int height, bool crt, FrameForms forms);
    ~FrameMaker();
    FrameMaker(const FrameMaker&) = delete;
    FrameMaker& operator=(const FrameMaker&) = delete;

    // The picture in every form asked for; false with a reason when memory
    // or the conversion fails. The picture often stays as it was (a held
    // screen, a monitor faster than the machine): then the frames are those
    // of the last call, not made again.
    bool Make(const host::Picture& picture, Frame& frame, std::string& error);

private:
    struct Form;
    AVFrame* Fresh(Form& form);
    // The window's CRT look, in the picture's place on a black frame.
    void DrawCrt(const host::Picture& picture, AVFrame* out);
    bool ConvertToYuv(const AVFrame* bgr, AVFrame* yuv);

    int width_, height_;
    bool crt_;
    FrameForms forms_;
    Scaler scaler_;
    host::CrtLook look_;
    struct SwsFree {
        void operator()(SwsContext* c) const;
    };
    std::unique_ptr<SwsContext, SwsFree> toYuv_;
    std::unique_ptr<Form> bgr_, yuv_;
    host::Picture made_;
    bool madeValid_ = false;
};

}  // namespace capture
