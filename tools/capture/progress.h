// The progress line on a terminal: virtual time done, the expected end,
// the time left and the speed as a multiple of real time.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

namespace capture {

class ProgressLine {
public:
    // Shown only when `wanted` and stderr is a terminal.
    explicit ProgressLine(bool wanted);

    bool Shown() const { return shown_; }
    // `time` is the virtual time done, `end` when the show is likely to end
    // (unknown: nothing), both in virtual units. At most five updates a
    // second; the last one always, and it ends the line.
    void Update(uint64_t time, std::optional<uint64_t> end, bool last);

private:
    bool shown_;
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now(), lastShown_{};
};

}  // namespace capture
