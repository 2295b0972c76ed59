/*
 * Loads a module into a fresh libxmp context, plays it one tick at a time at the given rate, and
 * records the sample frame where each new (position, row) pair begins. The context is freed by its
 * unique_ptr and, once loading succeeds, the module is released by a local guard, so every early
 * return cleans up. Playback stops on a play error, on the first tick that reports a loop, or once
 * the frame count reaches the limit.
 */
#include "support/xmp_timeline.h"

#include <xmp.h>

#include <memory>

namespace testing_support {

std::optional<XmpTimeline> XmpRowTimeline(const std::vector<uint8_t>& module, int rate, uint64_t frameLimit) {
    std::unique_ptr<char, void (*)(xmp_context)> ctx(xmp_create_context(), xmp_free_context);
    if (!ctx) return std::nullopt;
    if (xmp_load_module_from_memory(ctx.get(), module.data(), long(module.size())) != 0) return std::nullopt;
    // Declared only after a successful load, so a failed load is never released; it is destroyed
    // before ctx, so the module is released before the context is freed.
    struct Release {
        xmp_context c;
        ~Release() { xmp_release_module(c); }
    } release{ctx.get()};
    // Format 0: 16-bit stereo, 4 bytes a frame.
    if (xmp_start_player(ctx.get(), rate, 0) != 0) return std::nullopt;
    constexpr int kBytesPerFrame = 4;

    XmpTimeline timeline;
    xmp_frame_info info;
    while (timeline.framesRendered < frameLimit) {
        if (xmp_play_frame(ctx.get()) != 0) break;
        xmp_get_frame_info(ctx.get(), &info);
        // libxmp counts the loop on the first tick after it has started over.
        if (info.loop_count > 0) {
            timeline.looped = true;
            break;
        }
        // The row is recorded before this tick's frames are added, so sampleFrame counts only
        // earlier ticks.
        if (timeline.rows.empty() || timeline.rows.back().position != info.pos || timeline.rows.back().row != info.row)
            timeline.rows.push_back({timeline.framesRendered, info.pos, info.row});
        // A tick whose buffer_size is 3528 bytes adds 882 frames.
        timeline.framesRendered += uint64_t(info.buffer_size / kBytesPerFrame);
    }
    xmp_end_player(ctx.get());
    return timeline;
}

}  // namespace testing_support
