// The virtual PC's own time: the time outside less the time it spent paused.
// Pause freezes the machine whole (its clock, its timer, its music, the show's
// frames), so everything that runs on the machine reads time from here, and
// a resumed show carries on as if the pause never happened.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>

namespace host {

// Pure arithmetic over any unit of time; one thread changes it (the host's),
// any thread reads it without a lock.
class MachineClock {
public:
    // Machine time at outside time `outside`: frozen from a pause on.
    uint64_t MachineAt(uint64_t outside) const;
    bool Paused() const { return paused_.load(std::memory_order_acquire); }
    // Both return false when there was nothing to change.
    bool Pause(uint64_t outside);
    bool Resume(uint64_t outside);
    // The outside time at which the machine reaches `machine`, if it runs on
    // without another pause; nothing while it is paused.
    std::optional<uint64_t> OutsideWhen(uint64_t machine) const;

private:
    // A sequence count guards the pair for readers on other threads.
    std::atomic<uint32_t> sequence_{0};
    std::atomic<uint64_t> pausedTotal_{0};
    std::atomic<uint64_t> pausedAt_{0};
    std::atomic<bool> paused_{false};
    void Read(uint64_t& total, uint64_t& at, bool& paused) const;
};

// The machine clock on the steady clock, for the real host's threads: they
// wait for machine time, so a pause holds every one of them where it is.
class MachineTime {
public:
    MachineTime();
    // Nanoseconds of machine time since the start.
    uint64_t NowNs() const;
    bool Paused() const { return clock_.Paused(); }
    void SetPaused(bool paused);
    // Blocks until the machine's time reaches `machineNs`. Returns false at
    // once when `cancelled` says so (checked whenever a waiter is woken).
    bool WaitUntil(uint64_t machineNs, const std::function<bool()>& cancelled);
    // Blocks while paused.
    void WaitWhilePaused();
    // Wakes every waiter to look at its `cancelled` again.
    void WakeAll();

private:
    uint64_t OutsideNs() const;
    using Clock = std::chrono::steady_clock;
    Clock::time_point start_;
    MachineClock clock_;
    std::mutex mutex_;
    std::condition_variable changed_;
};

}  // namespace host
