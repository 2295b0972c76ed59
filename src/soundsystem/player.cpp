#include "soundsystem/player.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace soundsystem {

Player::Player(openmpt::module& module, int rate, int channels, bool loop)
    : module_(module), rate_(rate), channels_(channels) {
    module_.set_repeat_count(loop ? -1 : 0);
    last_ = {0, uint16_t(module_.get_current_order()), uint16_t(module_.get_current_pattern()),
             uint16_t(module_.get_current_row()), 0};
    ring_[0] = last_;
    written_.store(1, std::memory_order_release);
}

double Player::RowFrames() const {
    // The module cuts every tick down to whole frames and carries nothing over.
    const int tempo = std::max(1, int(module_.get_current_tempo()));
    return double(module_.get_current_speed()) * std::floor(rate_ * 2.5 / tempo);
}

void Player::Render(void* self, int16_t* out, int frames) { static_cast<Player*>(self)->RenderFrames(out, frames); }

int Player::NextSlice(int left) const {
    // Rows begin on tick boundaries that the module does not tell us in
    // advance. Around the frame where the next row should begin, going by
    // speed and tempo, render one frame at a time so the change is seen at
    // its exact frame; elsewhere in slices. When the timing changes under us
    // (pattern delay, a tempo slide) the change is still seen within a slice.
    if (!rowTimingKnown_) return 1;
    const int64_t expected = int64_t(std::llround(double(rowStart_) + rowFrames_));
    const int64_t until = expected - int64_t(frames_);
    constexpr int64_t kWindow = 8;
    int slice = kSlice;
    if (until > kWindow) slice = int(std::min<int64_t>(kSlice, until - kWindow));
    else if (until >= -kWindow) slice = 1;
    return std::min(left, slice);
}

int Player::Read(int16_t* out, int frames) noexcept {
    size_t got = 0;
    if (!ended_) {
        try {
            got = channels_ == 2 ? module_.read_interleaved_stereo(rate_, size_t(frames), out)
                                 : module_.read(rate_, size_t(frames), out);
        } catch (...) {
            got = 0;
        }
        if (got == 0) ended_ = true;  // played once without looping: silence from here
    }
    std::memset(out + got * channels_, 0, (size_t(frames) - got) * channels_ * sizeof(int16_t));
    return frames;
}

void Player::NoteIfChanged(uint64_t firstFrameOfState) {
    const auto order = uint16_t(module_.get_current_order());
    const auto row = uint16_t(module_.get_current_row());
    if (order == last_.order && row == last_.row) return;
    Note note{firstFrameOfState, order, uint16_t(module_.get_current_pattern()), row, last_.loops};
    if (order < last_.order) ++note.loops;
    last_ = note;
    const uint64_t n = written_.load(std::memory_order_relaxed);
    ring_[n % kRing] = note;
    written_.store(n + 1, std::memory_order_release);
    rowStart_ = firstFrameOfState;
    rowFrames_ = RowFrames();
}

void Player::RenderFrames(int16_t* out, int frames) noexcept {
    int done = 0;
    while (done < frames) {
        const int n = NextSlice(frames - done);
        Read(out + size_t(done) * channels_, n);
        done += n;
        frames_ += uint64_t(n);
        // What the module reports after a read is the row of the last frame
        // it rendered; with one-frame slices that frame is where the row began.
        try {
            NoteIfChanged(frames_ - 1);
            // Speed and tempo of the first row are known once it has begun.
            if (!rowTimingKnown_) {
                rowFrames_ = RowFrames();
                rowTimingKnown_ = true;
            }
        } catch (...) {
        }
    }
}

Status Player::StatusAt(uint64_t framesHeard) {
    const uint64_t written = written_.load(std::memory_order_acquire);
    // Far behind the writer (nobody asked for a long time): skip ahead while
    // the notes we read cannot be overwritten under us.
    if (written - cursor_ > kRing / 2) cursor_ = written - kRing / 2;
    // The frame heard last is framesHeard - 1; before anything is heard, the start.
    const uint64_t frame = framesHeard > 0 ? framesHeard - 1 : 0;
    while (cursor_ + 1 < written && ring_[(cursor_ + 1) % kRing].frame <= frame) ++cursor_;
    const Note note = ring_[cursor_ % kRing];
    return Status{note.order, note.pattern, note.row, 0, note.loops};
}

}  // namespace soundsystem
