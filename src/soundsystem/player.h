// One module playing through the host's audio output. The audio thread
// renders and notes every change of order and row with the frame it starts
// at; the show's thread looks up what is heard now. Nothing is shared but a
// lock-free ring of those notes and the host's count of frames heard.
#pragma once

#include <libopenmpt/libopenmpt.hpp>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

#include "soundsystem/soundsystem.h"

namespace soundsystem {

class Player {
public:
    Player(openmpt::module& module, int rate, int channels, bool loop);

    // The host's audio render callback; any thread, never throws.
    static void Render(void* self, int16_t* out, int frames);

    // What the frame heard now belongs to (show's thread).
    Status StatusAt(uint64_t framesHeard);

    // Frame at which each change was noted, for tests: the n-th note.
    struct Note {
        uint64_t frame;  // first frame of the row
        uint16_t order;
        uint16_t pattern;
        uint16_t row;
        uint16_t loops;
    };
    uint64_t NotesWritten() const { return written_.load(std::memory_order_acquire); }
    Note NoteAt(uint64_t n) const { return ring_[n % kRing]; }

private:
    static constexpr uint64_t kRing = 4096;
    static constexpr int kSlice = 64;

    void RenderFrames(int16_t* out, int frames) noexcept;
    int Read(int16_t* out, int frames) noexcept;
    void NoteIfChanged(uint64_t firstFrameOfState);
    int NextSlice(int left) const;
    double RowFrames() const;

    openmpt::module& module_;
    const int rate_;
    const int channels_;

    // Audio thread only.
    uint64_t frames_ = 0;
    Note last_{};
    uint64_t rowStart_ = 0;
    double rowFrames_ = 0;
    bool rowTimingKnown_ = false;
    bool ended_ = false;

    std::array<Note, kRing> ring_{};
    std::atomic<uint64_t> written_{0};

    // Show's thread only.
    uint64_t cursor_ = 0;
};

}  // namespace soundsystem
