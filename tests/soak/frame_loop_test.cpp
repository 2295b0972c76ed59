// No allocation inside a frame loop: every allocation of the process is
// counted, and between two presents of one phase (the logos, the title's
// palette steps, the invitation's frames) the count may grow only by the
// virtual host's own record of the presents, whose growth shows in its
// capacity, and in the logos by the load of the next logo. Keys are pressed
// throughout the invitation.
//
// The soak: KESTREL_SOAK_SECONDS=3600 build/soak_tests runs an hour of
// virtual time in the invitation the same way and prints the resident size at
// its start and its end.
#include <dlfcn.h>
#include <execinfo.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <string>

#include "effects/effects.h"
#include "host/virtual/virtual_host.h"
#include "main/program.h"

namespace {
std::atomic<uint64_t> gAllocations{0};
// libopenmpt allocates now and then while it renders (when the song starts
// over): that is the audio callback's, on a thread of its own in the window,
// not a frame loop's. On the virtual host it runs between two presents, so
// while a loop runs each allocation's callers are looked at.
std::atomic<bool> gInLoop{false};
std::atomic<uint64_t> gRendererAllocations{0};
thread_local bool tLooking = false;

void Count() {
    if (gInLoop.load(std::memory_order_relaxed) && !tLooking) {
        tLooking = true;
        void* frames[64];
        const int n = backtrace(frames, 64);
        bool renderer = false;
        for (int i = 0; i < n && !renderer; ++i) {
            Dl_info info;
            renderer = dladdr(frames[i], &info) && info.dli_fname && std::strstr(info.dli_fname, "libopenmpt");
        }
        tLooking = false;
        if (renderer) {
            gRendererAllocations.fetch_add(1, std::memory_order_relaxed);
            return;
        }
    }
    gAllocations.fetch_add(1, std::memory_order_relaxed);
}
}  // namespace

void* operator new(std::size_t size) {
    Count();
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    Count();
    return std::malloc(size ? size : 1);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return operator new(size, std::nothrow); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace fs = std::filesystem;

namespace {

constexpr uint16_t kSpace = 0x3920, kEnter = 0x1C0D, kEsc = 0x011B, kA = 0x1E61;
constexpr uint16_t kUp = 0x48E0, kDown = 0x50E0, kPgUp = 0x49E0, kPgDn = 0x51E0;
constexpr uint64_t kSecond = host::VirtualHost::kUnitsPerSecond;

long ResidentKb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

TEST(FrameLoops, AllocateNothingBetweenPresentsWithKeysPressedThroughout) {
    const char* soak = std::getenv("KESTREL_SOAK_SECONDS");
    const uint64_t seconds = soak ? std::strtoull(soak, nullptr, 10) : 10;
    host::VirtualHost host;
    host.AddKeyAtSeconds(0.5, kSpace);
    host.AddKeyAtSeconds(1.0, kEnter);
    host.AddKeyAtSeconds(18.0, kA);  // after two logos, on to the invitation
    effects::Phase lastPhase = effects::Phase::Start;
    uint64_t lastCount = 0, invitationStart = 0;
    size_t lastCapacity = 0;
    const resources::PcxImage* lastPicture = nullptr;
    bool looping = false;  // the phase has shown its first frame
    uint64_t nextKey = 0;
    bool overBound = false;
    int keyIndex = 0;
    int presents = 0, failures = 0;
    long rssStart = 0;
    host.onPicture = [&](const host::Picture&, host::PresentKind kind, uint64_t time) {
        const uint64_t count = gAllocations.load(std::memory_order_relaxed);
        const size_t capacity = host.Captures().capacity();
        const effects::Phase phase = effects::CurrentPhase;
        // The logo sequence loads each logo as its turn comes, between two logos.
        const bool loaded = effects::CurrentPicture != lastPicture;
        // A phase's set-up (a cleared screen, its pictures) comes before its
        // first frame; its loop runs from there.
        if (phase != lastPhase) looping = false;
        if (looping && !loaded && phase != effects::Phase::Start && phase != effects::Phase::FadeOut) {
            const uint64_t hosts = capacity != lastCapacity ? 1 : 0;
            ++presents;
            if (count - lastCount > hosts && failures++ < 5)
                ADD_FAILURE() << count - lastCount - hosts << " allocations in the " << effects::PhaseName(phase)
                              << " loop before the present at " << double(time) / kSecond << " s";
        }
        if (phase == effects::Phase::Invitation && !invitationStart) {
            invitationStart = time;
            rssStart = ResidentKb();
            nextKey = time + kSecond / 4;
        }
        // Every scroll key, over and over, three a second, then Esc; each one
        // given to the host shortly before its time, so its script stays short.
        if (invitationStart && nextKey && time + kSecond / 10 >= nextKey) {
            static constexpr uint16_t kKeys[] = {kDown, kDown, kPgDn, kUp, kPgDn, kPgUp, kDown, kPgUp};
            // Keys come faster than page steps take them, so the buffer fills
            // and drops some, as a PC's does; Esc is pressed until it is taken.
            host.AddKey(nextKey, nextKey < invitationStart + seconds * kSecond ? kKeys[keyIndex++ % 8] : kEsc);
            nextKey += kSecond / 3;
        }
        if (invitationStart && time > invitationStart + (seconds + 30) * kSecond && !overBound) {
            overBound = true;
            host.Mailbox().RequestQuit();
        }
        lastPhase = phase;
        lastPicture = effects::CurrentPicture;
        if (kind == host::PresentKind::Frame) looping = true;
        gInLoop = looping;
        // What this callback and the host's record allocated belongs to neither loop.
        lastCount = gAllocations.load(std::memory_order_relaxed);
        lastCapacity = host.Captures().capacity();
    };
    {
        void* warm[4];
        backtrace(warm, 4);  // its first call loads what it needs
    }
    const fs::path previous = fs::current_path();
    fs::current_path(fs::path(KESTREL_SOURCE_DIR) / "data");
    const int code = kestrel::RunShow(host);
    fs::current_path(previous);
    gInLoop = false;
    EXPECT_EQ(code, 1);
    ASSERT_NE(invitationStart, 0u) << "the invitation never came";
    EXPECT_GE(host.Now(), invitationStart + seconds * kSecond);
    EXPECT_FALSE(overBound) << "Esc did not end the invitation";
    EXPECT_GT(presents, int(seconds) * 60);
    const long rssEnd = ResidentKb();
    std::printf("%d presents checked; %llu s of invitation; resident %ld kB at its start, %ld kB at the end; "
                "the host's record of %zu presents holds %zu kB; libopenmpt allocated %llu times while rendering\n",
                presents, static_cast<unsigned long long>(seconds), rssStart, rssEnd, host.Captures().size(),
                host.Captures().capacity() * sizeof(host::VirtualHost::Captured) / 1024,
                static_cast<unsigned long long>(gRendererAllocations.load()));
}

}  // namespace
