// The keys the capture presses, and when it expects the show to end (for
// the progress line). Without a script of the user's: answer the prompt,
// take 48 kHz in the sound set-up, then in the invitation page down at a
// reading pace and press Esc after the last page.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "host/key_script.h"
#include "host/virtual/virtual_host.h"

namespace capture {

class KeyPlan {
public:
    // `script` is the user's keys, or null for the default script; `until`
    // the virtual time the capture ends the show at (0: none).
    KeyPlan(host::VirtualHost& host, const std::vector<host::ScriptedKey>* script, const std::filesystem::path& dataDir,
            double until);

    // The invitation is up: the default script's reading begins.
    void OnInvitation(uint64_t time);

    uint64_t LastKeyTime() const { return lastKey_; }
    // When the show is likely to end, in virtual time; unknown for a script
    // of the user's that does not end it.
    std::optional<uint64_t> ExpectedEnd() const;

private:
    host::VirtualHost& host_;
    bool default_;
    uint64_t lastKey_ = 0;
    uint64_t limit_ = UINT64_MAX;
    std::optional<uint64_t> expectedEnd_;
};

}  // namespace capture
