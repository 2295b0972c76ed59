// Keys typed by a script instead of a person: "SECONDS:KEY,SECONDS:KEY,...",
// seconds from the program's start. The window's KESTREL_KEYS and the
// capture's --keys read the same text with this one parser.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace host {

struct ScriptedKey {
    uint64_t timeNs = 0;     // from the program's start
    uint16_t keystroke = 0;  // what int 16h returns: scan code high, character low
    std::string name;        // as the script spelled it
};

struct KeyScriptError {
    int line = 0;    // 1-based, of the fault
    int column = 0;  // 1-based, in bytes
    std::string message;
    // "line L, column C: message" (the line left out of one-line scripts).
    std::string Describe(bool multiLine) const;
};

// The keystroke of a named key, pressed alone on a US keyboard. Names:
// letters and digits, Space, Enter, Esc, Up, Down, Left, Right, PgUp, PgDn,
// Home, End, F1 to F12, in any case.
std::optional<uint16_t> KeystrokeForName(std::string_view name);

// Entries are separated by commas or line ends; spaces around them are
// allowed, and a '#' starts a comment to the end of its line. Times are
// decimal seconds (at most nine decimals, at most 1,000,000 seconds) and never
// go back. On a fault returns false with `error` at the first bad character;
// `keys` then holds nothing.
bool ParseKeyScript(std::string_view text, std::vector<ScriptedKey>& keys, KeyScriptError& error);

// As ParseKeyScript, but "@FILE" reads the script from FILE. On a fault
// returns false with one line in `message` that names where it is, prefixed
// with `source` (the setting or option it came from).
bool LoadKeyScript(std::string_view script, std::string_view source, std::vector<ScriptedKey>& keys,
                   std::string& message);

}  // namespace host
