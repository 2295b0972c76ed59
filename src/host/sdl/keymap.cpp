#include "host/sdl/keymap.h"

#include <SDL_keycode.h>

namespace host {

namespace {

// What the BIOS buffers for a key alone, with Shift, with Ctrl and with Alt.
// 0 means the BIOS buffers nothing for that combination.
struct KeyRow {
    SDL_Scancode code;
    uint16_t plain, shift, ctrl, alt;
};

constexpr KeyRow kKeys[] = {
    {SDL_SCANCODE_ESCAPE, 0x011B, 0x011B, 0x011B, 0x0100},
    {SDL_SCANCODE_1, 0x0231, 0x0221, 0, 0x7800},
    {SDL_SCANCODE_2, 0x0332, 0x0340, 0x0300, 0x7900},
    {SDL_SCANCODE_3, 0x0433, 0x0423, 0, 0x7A00},
    {SDL_SCANCODE_4, 0x0534, 0x0524, 0, 0x7B00},
    {SDL_SCANCODE_5, 0x0635, 0x0625, 0, 0x7C00},
    {SDL_SCANCODE_6, 0x0736, 0x075E, 0x071E, 0x7D00},
    {SDL_SCANCODE_7, 0x0837, 0x0826, 0, 0x7E00},
    {SDL_SCANCODE_8, 0x0938, 0x092A, 0, 0x7F00},
    {SDL_SCANCODE_9, 0x0A39, 0x0A28, 0, 0x8000},
    {SDL_SCANCODE_0, 0x0B30, 0x0B29, 0, 0x8100},
    {SDL_SCANCODE_MINUS, 0x0C2D, 0x0C5F, 0x0C1F, 0x8200},
    {SDL_SCANCODE_EQUALS, 0x0D3D, 0x0D2B, 0, 0x8300},
    {SDL_SCANCODE_BACKSPACE, 0x0E08, 0x0E08, 0x0E7F, 0x0E00},
    {SDL_SCANCODE_TAB, 0x0F09, 0x0F00, 0x9400, 0xA500},
    {SDL_SCANCODE_LEFTBRACKET, 0x1A5B, 0x1A7B, 0x1A1B, 0x1A00},
    {SDL_SCANCODE_RIGHTBRACKET, 0x1B5D, 0x1B7D, 0x1B1D, 0x1B00},
    {SDL_SCANCODE_RETURN, 0x1C0D, 0x1C0D, 0x1C0A, 0x1C00},
    {SDL_SCANCODE_SEMICOLON, 0x273B, 0x273A, 0, 0x2700},
    {SDL_SCANCODE_APOSTROPHE, 0x2827, 0x2822, 0, 0x2800},
    {SDL_SCANCODE_GRAVE, 0x2960, 0x297E, 0, 0x2900},
    {SDL_SCANCODE_BACKSLASH, 0x2B5C, 0x2B7C, 0x2B1C, 0x2B00},
    {SDL_SCANCODE_COMMA, 0x332C, 0x333C, 0, 0x3300},
    {SDL_SCANCODE_PERIOD, 0x342E, 0x343E, 0, 0x3400},
    {SDL_SCANCODE_SLASH, 0x352F, 0x353F, 0, 0x3500},
    {SDL_SCANCODE_SPACE, 0x3920, 0x3920, 0x3920, 0x3920},
    {SDL_SCANCODE_F1, 0x3B00, 0x5400, 0x5E00, 0x6800},
    {SDL_SCANCODE_F2, 0x3C00, 0x5500, 0x5F00, 0x6900},
    {SDL_SCANCODE_F3, 0x3D00, 0x5600, 0x6000, 0x6A00},
    {SDL_SCANCODE_F4, 0x3E00, 0x5700, 0x6100, 0x6B00},
    {SDL_SCANCODE_F5, 0x3F00, 0x5800, 0x6200, 0x6C00},
    {SDL_SCANCODE_F6, 0x4000, 0x5900, 0x6300, 0x6D00},
    {SDL_SCANCODE_F7, 0x4100, 0x5A00, 0x6400, 0x6E00},
    {SDL_SCANCODE_F8, 0x4200, 0x5B00, 0x6500, 0x6F00},
    {SDL_SCANCODE_F9, 0x4300, 0x5C00, 0x6600, 0x7000},
    {SDL_SCANCODE_F10, 0x4400, 0x5D00, 0x6700, 0x7100},
    {SDL_SCANCODE_F11, 0x8500, 0x8700, 0x8900, 0x8B00},
    {SDL_SCANCODE_F12, 0x8600, 0x8800, 0x8A00, 0x8C00},
    // The grey keys of the enhanced keyboard share their scan codes with the
    // keypad; the BIOS tells them apart by the E0h character.
    {SDL_SCANCODE_INSERT, 0x52E0, 0x52E0, 0x92E0, 0xA200},
    {SDL_SCANCODE_HOME, 0x47E0, 0x47E0, 0x77E0, 0x9700},
    {SDL_SCANCODE_PAGEUP, 0x49E0, 0x49E0, 0x84E0, 0x9900},
    {SDL_SCANCODE_DELETE, 0x53E0, 0x53E0, 0x93E0, 0xA300},
    {SDL_SCANCODE_END, 0x4FE0, 0x4FE0, 0x75E0, 0x9F00},
    {SDL_SCANCODE_PAGEDOWN, 0x51E0, 0x51E0, 0x76E0, 0xA100},
    {SDL_SCANCODE_UP, 0x48E0, 0x48E0, 0x8DE0, 0x9800},
    {SDL_SCANCODE_LEFT, 0x4BE0, 0x4BE0, 0x73E0, 0x9B00},
    {SDL_SCANCODE_DOWN, 0x50E0, 0x50E0, 0x91E0, 0xA000},
    {SDL_SCANCODE_RIGHT, 0x4DE0, 0x4DE0, 0x74E0, 0x9D00},
    {SDL_SCANCODE_KP_DIVIDE, 0xE02F, 0xE02F, 0x9500, 0xA400},
    {SDL_SCANCODE_KP_ENTER, 0xE00D, 0xE00D, 0xE00A, 0xA600},
    {SDL_SCANCODE_KP_MULTIPLY, 0x372A, 0x372A, 0x9600, 0x3700},
    {SDL_SCANCODE_KP_MINUS, 0x4A2D, 0x4A2D, 0x8E00, 0x4A00},
    {SDL_SCANCODE_KP_PLUS, 0x4E2B, 0x4E2B, 0x9000, 0x4E00},
};

// Keypad keys that are digits with Num Lock (Shift inverts it) and cursor keys
// without. Alt with these starts the BIOS's decimal character entry, which we
// do not offer, so Alt gives nothing.
struct PadRow {
    SDL_Scancode code;
    uint8_t scan;
    char digit;
    uint16_t ctrl;
};

constexpr PadRow kPad[] = {
    {SDL_SCANCODE_KP_7, 0x47, '7', 0x7700}, {SDL_SCANCODE_KP_8, 0x48, '8', 0x8D00},
    {SDL_SCANCODE_KP_9, 0x49, '9', 0x8400}, {SDL_SCANCODE_KP_4, 0x4B, '4', 0x7300},
    {SDL_SCANCODE_KP_5, 0x4C, '5', 0x8F00}, {SDL_SCANCODE_KP_6, 0x4D, '6', 0x7400},
    {SDL_SCANCODE_KP_1, 0x4F, '1', 0x7500}, {SDL_SCANCODE_KP_2, 0x50, '2', 0x9100},
    {SDL_SCANCODE_KP_3, 0x51, '3', 0x7600}, {SDL_SCANCODE_KP_0, 0x52, '0', 0x9200},
    {SDL_SCANCODE_KP_PERIOD, 0x53, '.', 0x9300},
};

// Set-1 scan codes of A..Z, in the order SDL numbers the letters.
constexpr uint8_t kLetterScan[26] = {
    0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
    0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C,
};

std::optional<uint16_t> Some(uint16_t keystroke) {
    if (keystroke == 0) return std::nullopt;
    return keystroke;
}

}  // namespace

std::optional<uint16_t> PcKeystroke(SDL_Scancode code, uint16_t sdlMod) {
    // The BIOS looks at Alt first, then Ctrl, then the shift state, so
    // Ctrl+Alt+key is Alt+key.
    const bool alt = sdlMod & KMOD_ALT;
    const bool ctrl = sdlMod & KMOD_CTRL;
    const bool shift = sdlMod & KMOD_SHIFT;

    if (code >= SDL_SCANCODE_A && code <= SDL_SCANCODE_Z) {
        const int index = code - SDL_SCANCODE_A;
        const uint16_t scan = uint16_t(kLetterScan[index] << 8);
        if (alt) return scan;
        if (ctrl) return uint16_t(scan | (index + 1));
        const bool upper = shift != bool(sdlMod & KMOD_CAPS);
        return uint16_t(scan | ((upper ? 'A' : 'a') + index));
    }

    for (const PadRow& pad : kPad) {
        if (pad.code != code) continue;
        if (alt) return std::nullopt;
        if (ctrl) return pad.ctrl;
        const bool digits = shift != bool(sdlMod & KMOD_NUM);
        return uint16_t(pad.scan << 8 | (digits ? uint8_t(pad.digit) : 0));
    }

    for (const KeyRow& key : kKeys) {
        if (key.code != code) continue;
        if (alt) return Some(key.alt);
        if (ctrl) return Some(key.ctrl);
        return Some(shift ? key.shift : key.plain);
    }
    return std::nullopt;
}

HostKey HostKeyOf(SDL_Scancode code, uint16_t sdlMod) {
    if (code == SDL_SCANCODE_RETURN && (sdlMod & KMOD_ALT)) return HostKey::FullScreen;
    if (code == SDL_SCANCODE_F5 && (sdlMod & KMOD_CTRL)) return HostKey::Screenshot;
    if (code == SDL_SCANCODE_PAUSE) return HostKey::Pause;
    return HostKey::None;
}

}  // namespace host
