// The key script parser on any text. A script it takes must keep its own
// rules (times in order and in range, every key a named one, spelled as
// given); one it refuses must leave no keys and point inside the text.
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "host/key_script.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::vector<host::ScriptedKey> keys;
    host::KeyScriptError error;
    if (host::ParseKeyScript(text, keys, error)) {
        uint64_t last = 0;
        for (const host::ScriptedKey& k : keys) {
            if (k.timeNs < last || k.timeNs > 1'000'000'000'000'000ull) abort();
            last = k.timeNs;
            const auto named = host::KeystrokeForName(k.name);
            if (!named || *named != k.keystroke) abort();
        }
        return 0;
    }
    if (!keys.empty() || error.line < 1 || error.column < 1 || error.message.empty()) abort();
    // The fault's line exists and its column is at most one past its end.
    size_t start = 0;
    for (int line = 1; line < error.line; ++line) {
        start = text.find('\n', start);
        if (start == std::string_view::npos) abort();
        ++start;
    }
    const size_t end = std::min(text.find('\n', start), text.size());
    if (size_t(error.column) > end - start + 1) abort();
    (void)error.Describe(true);
    return 0;
}
