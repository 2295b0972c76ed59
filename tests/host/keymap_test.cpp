/*
 * Tests the mapping from an SDL scancode and modifier mask to a PC keystroke, with the scan code
 * in the high byte and the character in the low byte, or nothing when no key is buffered. Table
 * cases cover the rules for letters, digits, punctuation, function keys, the grey block and the
 * keypad under Shift, Ctrl, Alt, Caps Lock and Num Lock. A loop checks that letter scan codes
 * follow the keyboard rows. HostKeyOf is checked on the combinations the host keeps for itself and
 * on their near misses, which stay the PC's.
 */
#include "host/sdl/keymap.h"

#include <gtest/gtest.h>

#include <SDL_keycode.h>

#include <cstdio>
#include <optional>
#include <string>

namespace {

struct Case {
    // A readable name for the case, used only in failure messages.
    const char* what;
    SDL_Scancode code;
    uint16_t mod;
    // An empty value means the combination puts no key in the buffer.
    std::optional<uint16_t> expected;
};

// Both sides are compared as text, so a failure shows each result as four hex digits with h, or as
// "nothing".
std::string Show(std::optional<uint16_t> k) {
    if (!k) return "nothing";
    // Four hex digits, the h and the terminator need six of the eight bytes.
    char text[8];
    std::snprintf(text, sizeof text, "%04Xh", *k);
    return text;
}

constexpr auto kNone = std::nullopt;

// Alt keeps the scan code and clears the character only on some keys: Alt+Esc and Alt+q do that,
// but Alt+1 and Alt+F4 give codes of their own. Ctrl+1 and Alt+KP1 give nothing at all.
const Case kCases[] = {
    {"Esc", SDL_SCANCODE_ESCAPE, KMOD_NONE, 0x011B},
    {"Alt+Esc", SDL_SCANCODE_ESCAPE, KMOD_LALT, 0x0100},

    // Letters: Shift and Caps Lock cancel each other, Ctrl gives 1..26, Alt
    // gives character 0 and wins over Ctrl.
    {"a", SDL_SCANCODE_A, KMOD_NONE, 0x1E61},
    {"Shift+a", SDL_SCANCODE_A, KMOD_LSHIFT, 0x1E41},
    {"right Shift+z", SDL_SCANCODE_Z, KMOD_RSHIFT, 0x2C5A},
    {"Caps q", SDL_SCANCODE_Q, KMOD_CAPS, 0x1051},
    {"Caps+Shift q", SDL_SCANCODE_Q, KMOD_CAPS | KMOD_LSHIFT, 0x1071},
    {"Ctrl+a", SDL_SCANCODE_A, KMOD_LCTRL, 0x1E01},
    {"right Ctrl+z", SDL_SCANCODE_Z, KMOD_RCTRL, 0x2C1A},
    {"Alt+q", SDL_SCANCODE_Q, KMOD_LALT, 0x1000},
    {"right Alt+m", SDL_SCANCODE_M, KMOD_RALT, 0x3200},
    {"Ctrl+Alt+a", SDL_SCANCODE_A, KMOD_LCTRL | KMOD_LALT, 0x1E00},
    {"Caps+Ctrl+c", SDL_SCANCODE_C, KMOD_CAPS | KMOD_LCTRL, 0x2E03},

    // Digit row and punctuation; Caps Lock does not shift them.
    {"1", SDL_SCANCODE_1, KMOD_NONE, 0x0231},
    {"0", SDL_SCANCODE_0, KMOD_NONE, 0x0B30},
    {"Shift+2", SDL_SCANCODE_2, KMOD_LSHIFT, 0x0340},
    {"Shift+6", SDL_SCANCODE_6, KMOD_LSHIFT, 0x075E},
    {"Shift+0", SDL_SCANCODE_0, KMOD_LSHIFT, 0x0B29},
    {"Caps 5", SDL_SCANCODE_5, KMOD_CAPS, 0x0635},
    {"Ctrl+2", SDL_SCANCODE_2, KMOD_LCTRL, 0x0300},
    {"Ctrl+1", SDL_SCANCODE_1, KMOD_LCTRL, kNone},
    {"Alt+1", SDL_SCANCODE_1, KMOD_LALT, 0x7800},
    {"Alt+=", SDL_SCANCODE_EQUALS, KMOD_LALT, 0x8300},
    {"-", SDL_SCANCODE_MINUS, KMOD_NONE, 0x0C2D},
    {"Shift+=", SDL_SCANCODE_EQUALS, KMOD_LSHIFT, 0x0D2B},
    {"Shift+[", SDL_SCANCODE_LEFTBRACKET, KMOD_LSHIFT, 0x1A7B},
    {"]", SDL_SCANCODE_RIGHTBRACKET, KMOD_NONE, 0x1B5D},
    {"Shift+;", SDL_SCANCODE_SEMICOLON, KMOD_LSHIFT, 0x273A},
    {"Shift+'", SDL_SCANCODE_APOSTROPHE, KMOD_LSHIFT, 0x2822},
    {"`", SDL_SCANCODE_GRAVE, KMOD_NONE, 0x2960},
    {"Shift+\\", SDL_SCANCODE_BACKSLASH, KMOD_LSHIFT, 0x2B7C},
    {"Shift+,", SDL_SCANCODE_COMMA, KMOD_LSHIFT, 0x333C},
    {".", SDL_SCANCODE_PERIOD, KMOD_NONE, 0x342E},
    {"Shift+/", SDL_SCANCODE_SLASH, KMOD_LSHIFT, 0x353F},

    {"Enter", SDL_SCANCODE_RETURN, KMOD_NONE, 0x1C0D},
    {"Ctrl+Enter", SDL_SCANCODE_RETURN, KMOD_LCTRL, 0x1C0A},
    {"Backspace", SDL_SCANCODE_BACKSPACE, KMOD_NONE, 0x0E08},
    {"Ctrl+Backspace", SDL_SCANCODE_BACKSPACE, KMOD_LCTRL, 0x0E7F},
    {"Tab", SDL_SCANCODE_TAB, KMOD_NONE, 0x0F09},
    {"Shift+Tab", SDL_SCANCODE_TAB, KMOD_LSHIFT, 0x0F00},
    {"Space", SDL_SCANCODE_SPACE, KMOD_NONE, 0x3920},
    {"Shift+Space", SDL_SCANCODE_SPACE, KMOD_LSHIFT, 0x3920},

    {"F1", SDL_SCANCODE_F1, KMOD_NONE, 0x3B00},
    {"F10", SDL_SCANCODE_F10, KMOD_NONE, 0x4400},
    {"Shift+F1", SDL_SCANCODE_F1, KMOD_LSHIFT, 0x5400},
    {"Ctrl+F10", SDL_SCANCODE_F10, KMOD_LCTRL, 0x6700},
    {"Alt+F4", SDL_SCANCODE_F4, KMOD_LALT, 0x6B00},
    {"F11", SDL_SCANCODE_F11, KMOD_NONE, 0x8500},
    {"F12", SDL_SCANCODE_F12, KMOD_NONE, 0x8600},
    {"Shift+F12", SDL_SCANCODE_F12, KMOD_LSHIFT, 0x8800},

    // The grey block keeps E0h whatever Num Lock says.
    {"Up", SDL_SCANCODE_UP, KMOD_NONE, 0x48E0},
    {"Down", SDL_SCANCODE_DOWN, KMOD_NUM, 0x50E0},
    {"Left", SDL_SCANCODE_LEFT, KMOD_NONE, 0x4BE0},
    {"Right", SDL_SCANCODE_RIGHT, KMOD_LSHIFT, 0x4DE0},
    {"PgUp", SDL_SCANCODE_PAGEUP, KMOD_NONE, 0x49E0},
    {"PgDn", SDL_SCANCODE_PAGEDOWN, KMOD_NONE, 0x51E0},
    {"Home", SDL_SCANCODE_HOME, KMOD_NONE, 0x47E0},
    {"End", SDL_SCANCODE_END, KMOD_NONE, 0x4FE0},
    {"Ins", SDL_SCANCODE_INSERT, KMOD_NONE, 0x52E0},
    {"Del", SDL_SCANCODE_DELETE, KMOD_NONE, 0x53E0},
    {"Ctrl+Left", SDL_SCANCODE_LEFT, KMOD_LCTRL, 0x73E0},
    {"Alt+Up", SDL_SCANCODE_UP, KMOD_LALT, 0x9800},

    // Keypad: Num Lock gives digits, Shift turns it around.
    {"KP7 Num", SDL_SCANCODE_KP_7, KMOD_NUM, 0x4737},
    {"KP0 Num", SDL_SCANCODE_KP_0, KMOD_NUM, 0x5230},
    {"KP5 Num", SDL_SCANCODE_KP_5, KMOD_NUM, 0x4C35},
    {"KP. Num", SDL_SCANCODE_KP_PERIOD, KMOD_NUM, 0x532E},
    {"KP8", SDL_SCANCODE_KP_8, KMOD_NONE, 0x4800},
    {"KP3", SDL_SCANCODE_KP_3, KMOD_NONE, 0x5100},
    {"KP.", SDL_SCANCODE_KP_PERIOD, KMOD_NONE, 0x5300},
    {"Shift+KP8 Num", SDL_SCANCODE_KP_8, KMOD_NUM | KMOD_LSHIFT, 0x4800},
    {"Shift+KP8", SDL_SCANCODE_KP_8, KMOD_LSHIFT, 0x4838},
    {"Ctrl+KP4 Num", SDL_SCANCODE_KP_4, KMOD_NUM | KMOD_LCTRL, 0x7300},
    {"Alt+KP1", SDL_SCANCODE_KP_1, KMOD_LALT, kNone},
    {"KP Enter", SDL_SCANCODE_KP_ENTER, KMOD_NONE, 0xE00D},
    {"KP /", SDL_SCANCODE_KP_DIVIDE, KMOD_NUM, 0xE02F},
    {"KP *", SDL_SCANCODE_KP_MULTIPLY, KMOD_NONE, 0x372A},
    {"KP -", SDL_SCANCODE_KP_MINUS, KMOD_NONE, 0x4A2D},
    {"KP +", SDL_SCANCODE_KP_PLUS, KMOD_NUM, 0x4E2B},

    // Shifts and locks change the state, the BIOS buffers nothing for them.
    {"Left Shift", SDL_SCANCODE_LSHIFT, KMOD_LSHIFT, kNone},
    {"Right Ctrl", SDL_SCANCODE_RCTRL, KMOD_RCTRL, kNone},
    {"Left Alt", SDL_SCANCODE_LALT, KMOD_LALT, kNone},
    {"Caps Lock", SDL_SCANCODE_CAPSLOCK, KMOD_CAPS, kNone},
    {"Num Lock", SDL_SCANCODE_NUMLOCKCLEAR, KMOD_NUM, kNone},
    {"Windows key", SDL_SCANCODE_LGUI, KMOD_LGUI, kNone},
    {"Print Screen", SDL_SCANCODE_PRINTSCREEN, KMOD_NONE, kNone},
};

// Each case prints its name, so one bad mapping doesn't hide among the rest.
TEST(PcKeystroke, MatchesTheBiosTable) {
    for (const Case& c : kCases)
        EXPECT_EQ(Show(host::PcKeystroke(c.code, c.mod)), Show(c.expected)) << c.what;
}

// Every letter sits where it does on the keyboard: scan codes run along the
// three letter rows from 10h, 1Eh and 2Ch.
TEST(PcKeystroke, LettersFollowTheKeyboardRows) {
    const struct {
        uint8_t first;
        const char* keys;
    } rows[] = {{0x10, "qwertyuiop"}, {0x1E, "asdfghjkl"}, {0x2C, "zxcvbnm"}};
    int seen = 0;
    for (const auto& row : rows) {
        for (int i = 0; row.keys[i]; ++i, ++seen) {
            const char letter = row.keys[i];
            // SDL numbers its letter scancodes A to Z in a row, so the offset from 'a' picks the
            // scancode.
            const auto code = SDL_Scancode(SDL_SCANCODE_A + (letter - 'a'));
            // The expected keystroke is the row's first scan code plus the letter's place in the
            // row, with the lower-case letter as the character, so 'w' gives 11h in the high byte.
            EXPECT_EQ(Show(host::PcKeystroke(code, KMOD_NONE)),
                      Show(uint16_t((row.first + i) << 8 | letter)))
                << letter;
        }
    }
    // 10, 9 and 7 letters add up to 26, so every letter is checked exactly once.
    EXPECT_EQ(seen, 26);
}

// The host's own keys, with either hand's modifier, and their near misses,
// which are the PC's.
TEST(HostKeyOf, TheHostKeepsAltEnterCtrlF5AndPause) {
    using host::HostKey;
    // Each case expects the host key, or None when the combination must reach the PC.
    const struct {
        SDL_Scancode code;
        uint16_t mod;
        HostKey expected;
    } cases[] = {
        {SDL_SCANCODE_RETURN, KMOD_LALT, HostKey::FullScreen},
        {SDL_SCANCODE_RETURN, KMOD_RALT, HostKey::FullScreen},
        {SDL_SCANCODE_F5, KMOD_LCTRL, HostKey::Screenshot},
        {SDL_SCANCODE_F5, KMOD_RCTRL | KMOD_NUM, HostKey::Screenshot},
        {SDL_SCANCODE_PAUSE, KMOD_NONE, HostKey::Pause},
        {SDL_SCANCODE_PAUSE, KMOD_CTRL, HostKey::Pause},
        {SDL_SCANCODE_RETURN, KMOD_NONE, HostKey::None},
        {SDL_SCANCODE_RETURN, KMOD_CTRL, HostKey::None},
        {SDL_SCANCODE_F5, KMOD_NONE, HostKey::None},
        {SDL_SCANCODE_F5, KMOD_ALT, HostKey::None},
        {SDL_SCANCODE_KP_ENTER, KMOD_ALT, HostKey::None},
    };
    // The enum is cast to int so that gtest can print a mismatch.
    for (const auto& c : cases)
        EXPECT_EQ(int(host::HostKeyOf(c.code, c.mod)), int(c.expected)) << "scancode " << int(c.code) << ", modifiers " << c.mod;
}

}  // namespace
