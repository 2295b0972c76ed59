/*
 * Builds WindowSettings from KESTREL_* environment variables. Each set, non-empty variable is
 * parsed strictly and overrides its default; a value that fails prints one warning line on stderr
 * and keeps the default. KESTREL_KEYS is handed to LoadKeyScript, which fills s.keys and
 * s.keysError.
 */
#include "host/settings.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace host {

namespace {

constexpr int kMaxScale = 16;

// Whole number in [lo, hi], nothing else around it.
bool ParseInt(const char* text, int lo, int hi, int& out) {
    // strtol signals overflow only through errno, so errno is cleared first. out is changed only
    // when the whole text is a number in range.
    errno = 0;
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || errno != 0 || value < lo || value > hi) return false;
    out = int(value);
    return true;
}

// Unset or empty keeps the default silently; a rejected value keeps it and the warning names it.
void ReadScale(const char* name, int& out) {
    const char* text = std::getenv(name);
    if (!text || !*text) return;
    if (!ParseInt(text, 1, kMaxScale, out))
        std::fprintf(stderr, "kestrel: %s=\"%s\" is not a whole number from 1 to %d, using %d\n",
                     name, text, kMaxScale, out);
}

// Accepts only values strtol reads as 0 or 1, so "01" is accepted too.
void ReadSwitch(const char* name, bool& out) {
    const char* text = std::getenv(name);
    if (!text || !*text) return;
    int value = 0;
    if (ParseInt(text, 0, 1, value))
        out = value == 1;
    else
        std::fprintf(stderr, "kestrel: %s=\"%s\" is not 0 or 1, using %d\n", name, text, int(out));
}

}  // namespace

WindowSettings WindowSettingsFromEnv() {
    WindowSettings s;
    ReadScale("KESTREL_SCALE", s.scale);
    ReadSwitch("KESTREL_FULLSCREEN", s.fullscreen);
    ReadSwitch("KESTREL_ASPECT", s.aspect4x3);
    ReadSwitch("KESTREL_INTEGER_SCALE", s.integerScale);
    ReadSwitch("KESTREL_CRT", s.crt);
    ReadSwitch("KESTREL_GL", s.openGl);
    ReadSwitch("KESTREL_STATS", s.stats);
    // The warning prints s.frameLimit, which still holds the default because ParseInt writes only
    // on success.
    if (const char* text = std::getenv("KESTREL_FRAME_LIMIT"); text && *text && !ParseInt(text, 0, 100000, s.frameLimit))
        std::fprintf(stderr,
                     "kestrel: KESTREL_FRAME_LIMIT=\"%s\" is not a whole number from 0 to 100000, using %d\n", text,
                     s.frameLimit);
    if (const char* text = std::getenv("KESTREL_KEYS"); text && *text)
        LoadKeyScript(text, "KESTREL_KEYS", s.keys, s.keysError);
    return s;
}

}  // namespace host
