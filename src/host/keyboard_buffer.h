// The BIOS keyboard buffer: 15 keystrokes of 16 bits (scan code high, character
// low). The host thread puts keys in, the show thread takes them out.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <optional>

namespace host {

class KeyboardBuffer {
public:
    static constexpr int kCapacity = 15;

    // A full buffer drops the key, as the BIOS does (it beeps; we stay quiet).
    bool Push(uint16_t keystroke);
    std::optional<uint16_t> Peek() const;
    std::optional<uint16_t> Pop();
    int Count() const;
    void Clear();

private:
    mutable std::mutex mutex_;
    std::array<uint16_t, kCapacity> keys_{};
    int head_ = 0;
    int count_ = 0;
};

}  // namespace host
