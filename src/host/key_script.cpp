/*
 * Turns script text into a list of timed keystrokes. ParseKeyScript hands the text to a Parser,
 * which walks it with a single byte position and reads each entry as a time, a colon and a key
 * name that KeystrokeForName maps to a keystroke. Any fault records the line and column of that
 * position and stops the walk. LoadKeyScript first reads the text from a file when it begins with
 * '@', then parses it and turns a fault into one message through KeyScriptError::Describe.
 */
#include "host/key_script.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "host/file_kind.h"

namespace host {

namespace {

struct NamedKey {
    const char* name;
    uint16_t keystroke;
};

// Grey keys of the enhanced keyboard carry E0h as their character.
constexpr NamedKey kNamed[] = {
    {"Space", 0x3920}, {"Enter", 0x1C0D}, {"Esc", 0x011B},  {"Up", 0x48E0},   {"Down", 0x50E0},
    {"Left", 0x4BE0},  {"Right", 0x4DE0}, {"PgUp", 0x49E0}, {"PgDn", 0x51E0}, {"Home", 0x47E0},
    {"End", 0x4FE0},   {"F1", 0x3B00},    {"F2", 0x3C00},   {"F3", 0x3D00},   {"F4", 0x3E00},
    {"F5", 0x3F00},    {"F6", 0x4000},    {"F7", 0x4100},   {"F8", 0x4200},   {"F9", 0x4300},
    {"F10", 0x4400},   {"F11", 0x8500},   {"F12", 0x8600},
};

// Set-1 scan codes of the letter keys, a to z, and of the digits 0 to 9.
constexpr uint8_t kLetterScan[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
                                     0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
// Indexed by the digit's value, so kDigitScan[0] belongs to the 0 key.
constexpr uint8_t kDigitScan[10] = {0x0B, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A};

// Folds case byte by byte with tolower, so only single-byte characters are folded; strings of
// different length never match.
bool EqualNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// Upper bound on a script time, in seconds; it keeps whole * 1e9 (at most 1e15) far inside 64
// bits.
constexpr uint64_t kMaxSeconds = 1'000'000;

// pos_ is the only state. Each Fail reports the position pos_ holds at that moment, so steps move
// pos_ back to an entry's or a name's start before failing when that is where the fault should
// point.
class Parser {
public:
    Parser(std::string_view text, KeyScriptError& error) : text_(text), error_(error) {}

    // Appends entries as they are read; on a fault the ones already appended stay, and
    // ParseKeyScript clears them.
    bool Run(std::vector<ScriptedKey>& keys) {
        uint64_t last = 0;
        for (;;) {
            SkipBlank();
            if (AtEnd()) return true;
            if (Peek() == ',') return Fail("an entry is missing before this comma");
            const size_t entryStart = pos_;
            ScriptedKey key;
            if (!Time(key.timeNs)) return false;
            // Equal times pass, so several keys may share one moment.
            if (key.timeNs < last) {
                pos_ = entryStart;
                return Fail("keys must come in time order; this one is earlier than the one before");
            }
            last = key.timeNs;
            SkipSpaces();
            if (AtEnd() || Peek() != ':') return Fail("expected ':' between the time and the key");
            ++pos_;
            SkipSpaces();
            const size_t nameStart = pos_;
            while (!AtEnd() && std::isalnum(static_cast<unsigned char>(Peek()))) ++pos_;
            const std::string_view name = text_.substr(nameStart, pos_ - nameStart);
            if (name.empty()) return Fail("expected a key name after ':'");
            const auto keystroke = KeystrokeForName(name);
            if (!keystroke) {
                pos_ = nameStart;
                return Fail("unknown key \"" + std::string(name) +
                            "\" (letters, digits, Space, Enter, Esc, Up, Down, Left, Right, PgUp, PgDn, Home, "
                            "End, F1-F12)");
            }
            key.keystroke = *keystroke;
            key.name = std::string(name);
            keys.push_back(std::move(key));
            SkipSpaces();
            // A trailing comma is accepted too: after it, the next round's SkipBlank reaches the
            // end.
            if (AtEnd()) return true;
            if (Peek() == ',') {
                ++pos_;
                continue;
            }
            // A line end or comment ends the entry without a comma; SkipBlank at the top of the
            // loop consumes it.
            if (Peek() == '\n' || Peek() == '\r' || Peek() == '#') continue;
            return Fail("expected ',' or the end of the line after the key");
        }
    }

private:
    bool AtEnd() const { return pos_ >= text_.size(); }
    char Peek() const { return text_[pos_]; }
    void SkipSpaces() {
        while (!AtEnd() && (Peek() == ' ' || Peek() == '\t')) ++pos_;
    }
    // Spaces, line ends and comments between entries.
    void SkipBlank() {
        // Loops because spaces, line ends ('\r' too, so CRLF works) and comments may alternate any
        // number of times; a comment stops at its '\n', which the next round steps over.
        for (;;) {
            SkipSpaces();
            if (AtEnd()) return;
            if (Peek() == '\n' || Peek() == '\r') {
                ++pos_;
            } else if (Peek() == '#') {
                while (!AtEnd() && Peek() != '\n') ++pos_;
            } else {
                return;
            }
        }
    }

    // Decimal seconds to nanoseconds, exactly: no floating point, so that the
    // same script gives the same key times everywhere.
    bool Time(uint64_t& ns) {
        const size_t start = pos_;
        uint64_t whole = 0;
        size_t digits = 0;
        while (!AtEnd() && std::isdigit(static_cast<unsigned char>(Peek()))) {
            whole = whole * 10 + uint64_t(Peek() - '0');
            ++pos_;
            // Seven digits or a value past kMaxSeconds stop the loop early, so `whole` cannot
            // overflow however long the digit run is; 1000000 passes here and is judged again
            // below with its decimals.
            if (++digits > 7 || whole > kMaxSeconds) {
                pos_ = start;
                return Fail("a time of more than 1000000 seconds");
            }
        }
        uint64_t fraction = 0;
        size_t decimals = 0;
        if (!AtEnd() && Peek() == '.') {
            ++pos_;
            while (!AtEnd() && std::isdigit(static_cast<unsigned char>(Peek()))) {
                if (++decimals > 9) return Fail("a time has at most nine decimals");
                fraction = fraction * 10 + uint64_t(Peek() - '0');
                ++pos_;
            }
        }
        // Rejects a lone '.' or no digits at all; ".5" and "5." both pass, as half a second and
        // five seconds.
        if (digits == 0 && decimals == 0) {
            pos_ = start;
            return Fail("expected a time in seconds, such as 1.5");
        }
        // "1.5" has fraction 5 with one decimal, multiplied by ten eight times to 500000000,
        // giving ns = 1500000000.
        for (size_t i = decimals; i < 9; ++i) fraction *= 10;
        ns = whole * 1'000'000'000ull + fraction;
        // Catches a whole part of exactly 1000000 with a nonzero fraction, such as 1000000.5.
        if (ns > kMaxSeconds * 1'000'000'000ull) {
            pos_ = start;
            return Fail("a time of more than 1000000 seconds");
        }
        return true;
    }

    // Walks the text up to pos_ to find line and column; columns count bytes. Always returns
    // false, so callers return its result.
    bool Fail(std::string message) {
        int line = 1, column = 1;
        for (size_t i = 0; i < pos_ && i < text_.size(); ++i) {
            if (text_[i] == '\n') {
                ++line;
                column = 1;
            } else {
                ++column;
            }
        }
        error_.line = line;
        error_.column = column;
        error_.message = std::move(message);
        return false;
    }

    std::string_view text_;
    KeyScriptError& error_;
    size_t pos_ = 0;
};

}  // namespace

std::string KeyScriptError::Describe(bool multiLine) const {
    std::string out;
    if (multiLine) out += "line " + std::to_string(line) + ", ";
    out += "column " + std::to_string(column) + ": " + message;
    return out;
}

std::optional<uint16_t> KeystrokeForName(std::string_view name) {
    if (name.size() == 1) {
        const unsigned char c = static_cast<unsigned char>(std::tolower(static_cast<unsigned char>(name[0])));
        // Upper case is folded first, so "A" and "a" give the same keystroke with a lower-case
        // character: kLetterScan[0] << 8 | 0x61.
        if (c >= 'a' && c <= 'z') return uint16_t(kLetterScan[c - 'a'] << 8 | c);
        if (c >= '0' && c <= '9') return uint16_t(kDigitScan[c - '0'] << 8 | c);
    }
    for (const NamedKey& key : kNamed)
        if (EqualNoCase(name, key.name)) return key.keystroke;
    return std::nullopt;
}

bool ParseKeyScript(std::string_view text, std::vector<ScriptedKey>& keys, KeyScriptError& error) {
    keys.clear();
    Parser parser(text, error);
    if (parser.Run(keys)) return true;
    // Clears again so that a failed parse leaves nothing, not the entries read before the fault.
    keys.clear();
    return false;
}

namespace {
constexpr size_t kLargestScriptFile = 1u << 20;
}  // namespace

bool LoadKeyScript(std::string_view script, std::string_view source, std::vector<ScriptedKey>& keys,
                   std::string& message) {
    std::string text(script);
    std::string where(source);
    bool multiLine = false;
    if (!script.empty() && script[0] == '@') {
        const std::string path(script.substr(1));
        // Only a plain file: a folder would read as an empty script, a named
        // pipe would block, a device like /dev/zero would never end.
        std::string what;
        // A missing file is let through here so that the open below fails and reports the system's
        // reason.
        if (!IsPlainFile(path, what) && what != "not there") {
            message = where + ": the key script " + path + " is " + what + ", not a file of keys";
            return false;
        }
        std::ifstream file(path, std::ios::binary);
        if (!file) {
            message = where + ": cannot read the key script " + path + ": " + std::strerror(errno);
            return false;
        }
        std::error_code ec;
        const uintmax_t size = std::filesystem::file_size(path, ec);
        // When the size cannot be learned, ec is set and this check is skipped; the capped read
        // below still bounds the text.
        if (!ec && size > kLargestScriptFile) {
            message = where + ": the key script " + path + " is " + std::to_string(size) + " bytes; a key script " +
                      "may have at most " + std::to_string(kLargestScriptFile) + " (about 50,000 keys)";
            return false;
        }
        // Reading one byte past the limit shows whether the file holds more than the limit, even
        // if it grew after the size check or its size was unknown.
        text.assign(kLargestScriptFile + 1, '\0');
        file.read(text.data(), std::streamsize(text.size()));
        // A short read at end of file sets only failbit, which is expected here; only bad() means
        // a read error.
        if (file.bad() || file.gcount() > std::streamsize(kLargestScriptFile)) {
            message = where + ": cannot read the key script " + path;
            return false;
        }
        text.resize(size_t(file.gcount()));
        // Editors on some systems begin a UTF-8 file with a byte-order mark,
        // which nobody sees: it is no part of the script.
        if (text.starts_with("\xEF\xBB\xBF")) text.erase(0, 3);
        where = path;
        multiLine = true;
    }
    KeyScriptError error;
    if (ParseKeyScript(text, keys, error)) return true;
    // The line is named for file scripts and for inline text that spans lines; a one-line setting
    // gets just the column.
    message = where + ": " + error.Describe(multiLine || text.find('\n') != std::string::npos);
    return false;
}

}  // namespace host
