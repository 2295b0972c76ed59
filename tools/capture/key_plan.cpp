#include "capture/key_plan.h"

#include <libopenmpt/libopenmpt.hpp>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <string>
#include <utility>

#include "effects/effects.h"
#include "effects/invitation.h"

namespace fs = std::filesystem;

namespace capture {

namespace {

constexpr uint64_t kUnits = host::VirtualHost::kUnitsPerSecond;

constexpr uint16_t kSpace = 0x3920, kEnter = 0x1C0D, kEsc = 0x011B, kDown = 0x50E0, kLeft = 0x4BE0,
                   kPgDn = 0x51E0;
// The invitation's page step in canvas rows (PgDn scrolls this far).
constexpr int32_t kPageRows = 340;
// The default script's reading pace in the invitation.
constexpr double kPageSeconds = 7.0;

uint64_t SecondsToUnits(double seconds) { return uint64_t(std::llround(seconds * double(kUnits))); }

// When the invitation is likely to begin, from the music: the title's
// position ends it. Only for the progress line.
std::optional<double> InvitationStartEstimate(const fs::path& module) {
    try {
        std::ifstream in(module, std::ios::binary);
        openmpt::module music(in);
        return music.set_position_order_row(6, 0);
    } catch (...) {
        return std::nullopt;
    }
}

}  // namespace

KeyPlan::KeyPlan(host::VirtualHost& host, const std::vector<host::ScriptedKey>* script, const fs::path& dataDir,
                 double until)
    : host_(host), default_(script == nullptr) {
    if (until > 0) limit_ = SecondsToUnits(until);
    const auto toUnits = [](uint64_t ns) {
        return uint64_t(((unsigned __int128)ns * kUnits + 500'000'000u) / 1'000'000'000u);
    };
    if (default_) {
        // Answer the prompt, take 48 kHz in the sound set-up (one item down,
        // one value left) and accept it; the invitation's keys follow when it is up.
        for (auto [at, key] : {std::pair{0.5, kSpace}, {1.0, kDown}, {1.1, kLeft}, {1.2, kEnter}})
            host.AddKey(SecondsToUnits(at), key);
        lastKey_ = SecondsToUnits(1.2);
        if (auto start = InvitationStartEstimate(dataDir / "kestrel.s3m")) {
            std::ifstream text(dataDir / "kestrel.inv", std::ios::binary);
            int lines = 0;
            for (std::string line; std::getline(text, line);) ++lines;
            const int pages = (effects::ScrollLimit(lines) + kPageRows - 1) / kPageRows;
            expectedEnd_ = SecondsToUnits(1.2 + *start + kPageSeconds * (pages + 1) + 1.0);
        }
    } else {
        for (const host::ScriptedKey& key : *script) host.AddKey(toUnits(key.timeNs), key.keystroke);
        lastKey_ = script->empty() ? 0 : toUnits(script->back().timeNs);
        expectedEnd_ = lastKey_ + kUnits;
    }
}

// A page, a pause to read it, the next, and Esc after the last.
void KeyPlan::OnInvitation(uint64_t time) {
    if (!default_) return;
    const int32_t limit = effects::Scroll().limit;
    const int pages = int((limit + kPageRows - 1) / kPageRows);
    uint64_t at = time;
    for (int i = 0; i < pages; ++i) {
        at += SecondsToUnits(kPageSeconds);
        host_.AddKey(at, kPgDn);
    }
    at += SecondsToUnits(kPageSeconds);
    host_.AddKey(at, kEsc);
    lastKey_ = at;
    expectedEnd_ = at + kUnits;  // and the fade-out
}

std::optional<uint64_t> KeyPlan::ExpectedEnd() const {
    if (limit_ == UINT64_MAX) return expectedEnd_;
    return std::min(expectedEnd_.value_or(UINT64_MAX), limit_);
}

}  // namespace capture
