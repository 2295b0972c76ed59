/*
 * A fixed ring of 15 keystrokes under one mutex, so Push and Peek or Pop may run on different
 * threads. head_ is the oldest key and the next free slot is (head_ + count_) mod 15; a full ring
 * refuses rather than overwrites.
 */
#include "host/keyboard_buffer.h"

namespace host {

bool KeyboardBuffer::Push(uint16_t keystroke) {
    std::lock_guard lock(mutex_);
    if (count_ == kCapacity) return false;
    keys_[(head_ + count_) % kCapacity] = keystroke;
    ++count_;
    return true;
}

std::optional<uint16_t> KeyboardBuffer::Peek() const {
    std::lock_guard lock(mutex_);
    if (count_ == 0) return std::nullopt;
    return keys_[head_];
}

std::optional<uint16_t> KeyboardBuffer::Pop() {
    std::lock_guard lock(mutex_);
    if (count_ == 0) return std::nullopt;
    uint16_t key = keys_[head_];
    head_ = (head_ + 1) % kCapacity;
    --count_;
    return key;
}

int KeyboardBuffer::Count() const {
    std::lock_guard lock(mutex_);
    return count_;
}

void KeyboardBuffer::Clear() {
    std::lock_guard lock(mutex_);
    head_ = 0;
    count_ = 0;
}

}  // namespace host
