/*
 * Keeps machine time as outside time minus the total time spent paused. MachineClock holds that
 * arithmetic in atomics behind a sequence count; one thread writes it through Pause and Resume,
 * and any thread reads it. MachineTime puts it on the steady clock and adds a mutex and a
 * condition variable, so that SetPaused and WakeAll rouse threads blocked in WaitUntil or
 * WaitWhilePaused.
 */
#include "host/machine_clock.h"

namespace host {

void MachineClock::Read(uint64_t& total, uint64_t& at, bool& paused) const {
    uint32_t seq;
    do {
        seq = sequence_.load(std::memory_order_acquire);
        total = pausedTotal_.load(std::memory_order_relaxed);
        at = pausedAt_.load(std::memory_order_relaxed);
        paused = paused_.load(std::memory_order_relaxed);
    } while ((seq & 1) || seq != sequence_.load(std::memory_order_acquire));
}

uint64_t MachineClock::MachineAt(uint64_t outside) const {
    uint64_t total, at;
    bool paused;
    Read(total, at, paused);
    // With 3 s paused in total and a pause begun at 8 s, every outside time gives 5 s until
    // Resume; results below zero clamp to 0.
    if (paused) outside = at;
    return outside > total ? outside - total : 0;
}

bool MachineClock::Pause(uint64_t outside) {
    if (paused_.load(std::memory_order_relaxed)) return false;
    // Makes the count odd before the writes and even again after, so readers retry across them.
    sequence_.fetch_add(1, std::memory_order_acq_rel);
    pausedAt_.store(outside, std::memory_order_relaxed);
    paused_.store(true, std::memory_order_relaxed);
    sequence_.fetch_add(1, std::memory_order_acq_rel);
    return true;
}

bool MachineClock::Resume(uint64_t outside) {
    if (!paused_.load(std::memory_order_relaxed)) return false;
    const uint64_t at = pausedAt_.load(std::memory_order_relaxed);
    sequence_.fetch_add(1, std::memory_order_acq_rel);
    pausedTotal_.store(pausedTotal_.load(std::memory_order_relaxed) + (outside > at ? outside - at : 0),
                       std::memory_order_relaxed);
    paused_.store(false, std::memory_order_relaxed);
    sequence_.fetch_add(1, std::memory_order_acq_rel);
    return true;
}

std::optional<uint64_t> MachineClock::OutsideWhen(uint64_t machine) const {
    uint64_t total, at;
    bool paused;
    Read(total, at, paused);
    if (paused) return std::nullopt;
    return machine + total;
}

MachineTime::MachineTime() : start_(Clock::now()) {}

uint64_t MachineTime::OutsideNs() const {
    return uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start_).count());
}

uint64_t MachineTime::NowNs() const { return clock_.MachineAt(OutsideNs()); }

void MachineTime::SetPaused(bool paused) {
    {
        std::lock_guard lock(mutex_);
        if (paused)
            clock_.Pause(OutsideNs());
        else
            clock_.Resume(OutsideNs());
    }
    changed_.notify_all();
}

void MachineTime::WakeAll() {
    { std::lock_guard lock(mutex_); }
    changed_.notify_all();
}

bool MachineTime::WaitUntil(uint64_t machineNs, const std::function<bool()>& cancelled) {
    std::unique_lock lock(mutex_);
    for (;;) {
        if (cancelled && cancelled()) return false;
        const std::optional<uint64_t> outside = clock_.OutsideWhen(machineNs);
        if (!outside) {
            // While paused there is no deadline; the notify from SetPaused ends this wait.
            changed_.wait(lock);
            continue;
        }
        const uint64_t now = OutsideNs();
        if (now >= *outside) return true;
        // A pause or a wake-up in the meantime sends us round again.
        changed_.wait_until(lock, start_ + std::chrono::nanoseconds(*outside));
    }
}

void MachineTime::WaitWhilePaused() {
    if (!clock_.Paused()) return;
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return !clock_.Paused(); });
}

}  // namespace host
