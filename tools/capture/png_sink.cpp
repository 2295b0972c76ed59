// --png DIR: every frame as DIR/frame-000001.png, ...
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
}

#include "capture/pending_path.h"
#include "capture/sink.h"
#include "host/image/png_writer.h"

namespace fs = std::filesystem;

namespace capture {

namespace {

// Writes each frame as its own PNG file inside the folder's temporary name. Keep moves the folder
// into place through PendingPath and Abandon removes it.
class PngSink final : public Sink {
public:
    // Keeps the folder name as the user gave it, for messages. Create refuses an existing folder
    // that is not empty.
    bool Open(const Options& options, std::string& error) {
        shownDir_ = options.pngDir;
        width_ = options.width;
        height_ = options.height;
        return folder_.Create(options.pngDir, true, options.force, error);
    }

    FrameForms Wants() const override { return {.bgr = true}; }

    bool OnFrame(const Frame& frame, std::string& error) override {
        char name[32];
        // Files are numbered from 1: frame number 41 is written as frame-000042.png. Past 999999
        // the name simply grows longer.
        std::snprintf(name, sizeof name, "frame-%06llu.png", static_cast<unsigned long long>(frame.number + 1));
        const std::string path = (folder_.Temp() / name).string();
        // The buffer is reused, so it is allocated only on the first frame.
        rgb_.resize(size_t(width_) * size_t(height_) * 3);
        for (int y = 0; y < height_; ++y) {
            // Source rows are linesize bytes apart, which may be more than width*4. Output rows
            // are packed at width*3.
            const uint8_t* in = frame.bgr->data[0] + size_t(y) * size_t(frame.bgr->linesize[0]);
            uint8_t* out = rgb_.data() + size_t(y) * size_t(width_) * 3;
            for (int x = 0; x < width_; ++x) {
                // Swaps the byte order: the frame's bytes 2, 1, 0 (red, green, blue) become RGB,
                // and the fourth byte is dropped.
                out[3 * x + 0] = in[4 * x + 2];
                out[3 * x + 1] = in[4 * x + 1];
                out[3 * x + 2] = in[4 * x + 0];
            }
        }
        // Messages name the folder as the user gave it, not its temporary name.
        const std::string shown = (fs::path(shownDir_) / name).string();
        std::FILE* file = std::fopen(path.c_str(), "wb");
        if (!file) return error = "cannot write " + shown + ": " + std::strerror(errno), false;
        std::string why;
        const bool ok = host::WritePng(file, width_, height_, rgb_.data(), width_ * 3, why);
        // The file is closed even if WritePng failed. A failing close also counts as an error,
        // because buffered bytes may not have reached the disk.
        if (std::fclose(file) != 0 || !ok) return error = "cannot write " + shown + (why.empty() ? "" : ": " + why), false;
        return true;
    }

    // There is nothing to flush, because each frame's file was closed in OnFrame.
    bool Finish(std::string&) override { return true; }
    bool Keep(std::string& error) override { return folder_.Commit(error); }
    void Abandon() override { folder_.Discard(); }

private:
    PendingPath folder_;
    std::string shownDir_;
    int width_ = 0, height_ = 0;
    std::vector<uint8_t> rgb_;
};

}  // namespace

std::unique_ptr<Sink> OpenPngSink(const Options& options, std::string& error) {
    auto sink = std::make_unique<PngSink>();
    if (!sink->Open(options, error)) return nullptr;
    return sink;
}

}  // namespace capture
