// The VGA card and its BIOS: modes 03h and 13h, the VESA BIOS Extension with
// linear and banked 8-bit modes, the DAC, the teletype, and what the screen
// shows at a present point.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "pc/bios_font.h"
#include "pc/internal.h"
#include "pc/pc.h"

namespace pc {

namespace {

VbeCard gCard;
VideoState gVideo;
std::vector<uint8_t> gVram(kVideoMemorySize);
std::array<uint8_t, 768> gDac{};
uint8_t gDacWriteIndex = 0, gDacReadIndex = 0;
int gDacWriteComponent = 0, gDacReadComponent = 0;
int gCursorRow = 0, gCursorCol = 0;
std::vector<uint16_t> gWindowMoves;

// Where the card's ROM keeps what the VBE answers point at.
constexpr uint16_t kRomOem = 0x0100;
constexpr uint16_t kRomVendor = 0x0200;
constexpr uint16_t kRomProduct = 0x0280;
constexpr uint16_t kRomRevision = 0x0300;
constexpr uint16_t kRomModes = 0x0400;
constexpr size_t kRomModeRoom = 0x7C00 / 2 - 1;
constexpr size_t kRomStringRoom = 0x7F;

constexpr uint8_t kTeletypeColour = 7;  // DOS writes its console through int 10h with BL = 7
constexpr uint8_t kTextAttribute = 0x07;

// Text attribute colours to DAC entries, as the attribute controller maps them in mode 03h.
constexpr uint8_t kTextColourToDac[16] = {0, 1, 2, 3, 4, 5, 20, 7, 56, 57, 58, 59, 60, 61, 62, 63};

void Put16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
    Put16(p, uint16_t(v));
    Put16(p + 2, uint16_t(v >> 16));
}
uint32_t FarPtr(uint16_t segment, uint16_t offset) { return (uint32_t(segment) << 16) | offset; }

void SetAx(Regs& regs, uint16_t ax) { regs.eax = (regs.eax & 0xFFFF0000u) | ax; }

std::array<uint8_t, 768> BuildDefaultVgaPalette() {
    std::array<uint8_t, 768> p{};
    auto set = [&p](int i, int r, int g, int b) {
        p[i * 3] = uint8_t(r);
        p[i * 3 + 1] = uint8_t(g);
        p[i * 3 + 2] = uint8_t(b);
    };
    for (int i = 0; i < 16; ++i) {
        int hi = (i & 8) ? 0x15 : 0;
        int r = ((i & 4) ? 0x2A : 0) + hi, g = ((i & 2) ? 0x2A : 0) + hi, b = ((i & 1) ? 0x2A : 0) + hi;
        if (i == 6) g = 0x15;  // brown, not dark yellow
        set(i, r, g, b);
    }
    const int greys[16] = {0x00, 0x05, 0x08, 0x0B, 0x0E, 0x11, 0x14, 0x18,
                           0x1C, 0x20, 0x24, 0x28, 0x2D, 0x32, 0x38, 0x3F};
    for (int i = 0; i < 16; ++i) set(16 + i, greys[i], greys[i], greys[i]);
    // Nine hue circles of 24 entries: three brightnesses, three saturations each.
    const int levels[9][5] = {
        {0x00, 0x10, 0x1F, 0x2F, 0x3F}, {0x1F, 0x27, 0x2F, 0x37, 0x3F}, {0x2D, 0x31, 0x36, 0x3A, 0x3F},
        {0x00, 0x07, 0x0E, 0x15, 0x1C}, {0x0E, 0x11, 0x15, 0x18, 0x1C}, {0x14, 0x16, 0x18, 0x1A, 0x1C},
        {0x00, 0x04, 0x08, 0x0C, 0x10}, {0x08, 0x0A, 0x0C, 0x0E, 0x10}, {0x0B, 0x0C, 0x0D, 0x0F, 0x10},
    };
    // Level indices of red, green, blue around the circle: blue, magenta, red, yellow, green, cyan.
    const int circle[24][3] = {
        {0, 0, 4}, {1, 0, 4}, {2, 0, 4}, {3, 0, 4}, {4, 0, 4}, {4, 0, 3}, {4, 0, 2}, {4, 0, 1},
        {4, 0, 0}, {4, 1, 0}, {4, 2, 0}, {4, 3, 0}, {4, 4, 0}, {3, 4, 0}, {2, 4, 0}, {1, 4, 0},
        {0, 4, 0}, {0, 4, 1}, {0, 4, 2}, {0, 4, 3}, {0, 4, 4}, {0, 3, 4}, {0, 2, 4}, {0, 1, 4},
    };
    for (int block = 0; block < 9; ++block)
        for (int k = 0; k < 24; ++k)
            set(32 + block * 24 + k, levels[block][circle[k][0]], levels[block][circle[k][1]],
                levels[block][circle[k][2]]);
    return p;  // 248..255 stay black
}

// Mode 03h loads the 64 colours of the EGA's rgbRGB scheme.
std::array<uint8_t, 768> BuildTextPalette() {
    std::array<uint8_t, 768> p{};
    for (int i = 0; i < 64; ++i) {
        p[i * 3] = uint8_t(((i >> 2) & 1) * 0x2A + ((i >> 5) & 1) * 0x15);
        p[i * 3 + 1] = uint8_t(((i >> 1) & 1) * 0x2A + ((i >> 4) & 1) * 0x15);
        p[i * 3 + 2] = uint8_t((i & 1) * 0x2A + ((i >> 3) & 1) * 0x15);
    }
    return p;
}

uint8_t* TextCell(int row, int col) { return Phys(kTextScreen) + (row * 80 + col) * 2; }

struct TeletypeGeometry {
    int cols, rows, cellHeight;
};

TeletypeGeometry Geometry() {
    if (!gVideo.graphics) return {80, 25, 16};
    if (!gVideo.vesa) return {gVideo.width / 8, gVideo.height / 8, 8};
    return {gVideo.width / 8, gVideo.height / 16, 16};
}

void WriteGlyphAt(int row, int col, uint8_t ch) {
    if (!gVideo.graphics) {
        TextCell(row, col)[0] = ch;
        return;
    }
    // Each of the 256 patterns of a glyph's row as its eight pixels, so that
    // a row is one 8-byte store.
    static const std::array<std::array<uint8_t, 8>, 256> kRowPixels = [] {
        std::array<std::array<uint8_t, 8>, 256> table{};
        for (int bits = 0; bits < 256; ++bits)
            for (int x = 0; x < 8; ++x) table[size_t(bits)][size_t(x)] = (bits & (0x80 >> x)) ? kTeletypeColour : 0;
        return table;
    }();
    const TeletypeGeometry g = Geometry();
    const uint8_t* rows = g.cellHeight == 8 ? kFont8x8[ch] : kFont8x16[ch];
    uint8_t* vram = gVram.data();
    for (int y = 0; y < g.cellHeight; ++y) {
        uint8_t* dst = vram + size_t(row * g.cellHeight + y) * gVideo.scanlineBytes + col * 8;
        std::memcpy(dst, kRowPixels[rows[y]].data(), 8);
    }
}

void WriteGlyph(uint8_t ch) { WriteGlyphAt(gCursorRow, gCursorCol, ch); }

// `lines` text lines up at once, the new ones blank.
void ScrollUp(int lines = 1) {
    const TeletypeGeometry g = Geometry();
    lines = std::min(lines, g.rows);
    if (lines <= 0) return;
    if (!gVideo.graphics) {
        uint8_t* base = Phys(kTextScreen);
        std::memmove(base, base + 160 * lines, size_t(160) * (25 - lines));
        for (int row = 25 - lines; row < 25; ++row)
            for (int col = 0; col < 80; ++col) {
                TextCell(row, col)[0] = ' ';
                TextCell(row, col)[1] = kTextAttribute;
            }
        return;
    }
    const size_t rowBytes = size_t(g.cellHeight) * gVideo.scanlineBytes;
    const size_t shift = rowBytes * lines, kept = rowBytes * (g.rows - lines);
    uint8_t* vram = gVram.data();
    // Copies no longer than the shift never overlap: plain copies, which the
    // sanitizers' builds do at full speed, where their memmove goes byte by byte.
    for (size_t done = 0; done < kept; done += shift) std::memcpy(vram + done, vram + done + shift, std::min(shift, kept - done));
    std::memset(vram + kept, 0, shift);
}

void NewLine() {
    if (++gCursorRow >= Geometry().rows) {
        gCursorRow = Geometry().rows - 1;
        ScrollUp();
    }
}

void SetTextMode(bool clear) {
    gVideo = VideoState{};
    if (clear) {
        uint8_t* text = Phys(kTextScreen);
        for (int i = 0; i < 0x4000; ++i) {
            text[i * 2] = ' ';
            text[i * 2 + 1] = kTextAttribute;
        }
    }
    static const std::array<uint8_t, 768> textPalette = BuildTextPalette();
    gDac = textPalette;
    gCursorRow = gCursorCol = 0;
}

void SetGraphicsMode(uint16_t mode, bool vesa, bool linear, int width, int height, bool clear) {
    gVideo.mode = mode;
    gVideo.graphics = true;
    gVideo.vesa = vesa;
    gVideo.linear = linear;
    gVideo.width = width;
    gVideo.height = height;
    gVideo.scanlineBytes = uint32_t(width);
    gVideo.bank = 0;
    if (clear) std::memset(gVram.data(), 0, vesa ? gVram.size() : 0x40000);
    gDac = DefaultVgaPalette();
    gCursorRow = gCursorCol = 0;
}

const VbeModeEntry* FindMode(uint16_t number) {
    for (const VbeModeEntry& m : gCard.modes)
        if (m.number == number) return &m;
    return nullptr;
}

// The 512 bytes at ES:DI, or nothing when they would run past conventional memory.
uint8_t* CallerBlock(const Regs& regs, uint32_t size) {
    uint32_t flat = Flat(regs.es, uint16_t(regs.edi));
    if (flat + size > kConventionalSize) return nullptr;
    return Phys(flat);
}

void VbeControllerInfo(Regs& regs) {
    uint8_t* block = CallerBlock(regs, 512);
    if (!block) return SetAx(regs, 0x014F);
    const bool vbe2Request = std::memcmp(block, "VBE2", 4) == 0;
    const bool extended = vbe2Request && gCard.version >= 0x0200;
    std::memset(block, 0, vbe2Request ? 512 : 256);
    std::memcpy(block, "VESA", 4);
    Put16(block + 0x04, gCard.version);
    Put32(block + 0x06, FarPtr(kVideoRomSegment, kRomOem));
    Put32(block + 0x0A, 0);  // capabilities: fixed 6-bit DAC
    Put32(block + 0x0E, FarPtr(kVideoRomSegment, kRomModes));
    Put16(block + 0x12, uint16_t(kVideoMemorySize >> 16));
    if (extended) {
        Put16(block + 0x14, 0x0100);
        Put32(block + 0x16, FarPtr(kVideoRomSegment, kRomVendor));
        Put32(block + 0x1A, FarPtr(kVideoRomSegment, kRomProduct));
        Put32(block + 0x1E, FarPtr(kVideoRomSegment, kRomRevision));
    }
    SetAx(regs, 0x004F);
}

void VbeModeInfo(Regs& regs) {
    const VbeModeEntry* mode = FindMode(uint16_t(regs.ecx));
    if (mode && mode->infoFails) return;  // AX comes back as it went in: not supported
    uint8_t* block = CallerBlock(regs, 256);
    if (!mode || !block) return SetAx(regs, 0x014F);
    std::memset(block, 0, 256);
    const bool lfb = gCard.linearFrameBuffer && gCard.version >= 0x0200;
    Put16(block + 0x00, uint16_t(0x001B | (lfb ? 0x0080 : 0)));
    block[0x02] = 0x07;  // window A: present, readable, writable
    Put16(block + 0x04, 64);
    Put16(block + 0x06, 64);
    Put16(block + 0x08, 0xA000);
    Put16(block + 0x10, uint16_t(mode->width * ((mode->bitsPerPixel + 7) / 8)));
    Put16(block + 0x12, mode->width);
    Put16(block + 0x14, mode->height);
    block[0x16] = 8;
    block[0x17] = 16;
    block[0x18] = 1;
    block[0x19] = mode->bitsPerPixel;
    block[0x1A] = 1;
    block[0x1B] = mode->bitsPerPixel == 8 ? 4 : 6;
    block[0x1D] = 0;
    block[0x1E] = 1;
    if (lfb) Put32(block + 0x28, gCard.lfbPhysical);
    SetAx(regs, 0x004F);
}

void VbeSetMode(Regs& regs) {
    const uint16_t bx = uint16_t(regs.ebx);
    const uint16_t number = bx & 0x01FF;
    const bool linear = bx & 0x4000;
    const bool clear = !(bx & 0x8000);
    if (number < 0x100) {  // a plain VGA mode through the VBE
        if (number == 0x03) SetTextMode(clear);
        else if (number == 0x13) SetGraphicsMode(0x13, false, false, 320, 200, clear);
        else return SetAx(regs, 0x014F);
        PresentPoint(host::PresentKind::Mode);
        return SetAx(regs, 0x004F);
    }
    const VbeModeEntry* mode = FindMode(number);
    // Only 8-bit modes that fit the picture a host can show are supported.
    if (!mode || mode->bitsPerPixel != 8 || mode->width > host::Picture::kMaxWidth ||
        mode->height > host::Picture::kMaxHeight || (linear && (!gCard.linearFrameBuffer || gCard.version < 0x0200)))
        return SetAx(regs, 0x014F);
    SetGraphicsMode(number, true, linear, mode->width, mode->height, clear);
    PresentPoint(host::PresentKind::Mode);
    SetAx(regs, 0x004F);
}

void VbeWindow(Regs& regs) {
    const uint8_t bh = uint8_t(regs.ebx >> 8), bl = uint8_t(regs.ebx);
    if (bl != 0) return SetAx(regs, 0x014F);  // the card has window A only
    if (bh == 1) {
        regs.edx = (regs.edx & 0xFFFF0000u) | gVideo.bank;
        return SetAx(regs, 0x004F);
    }
    const uint16_t position = uint16_t(regs.edx);
    if (bh != 0 || position >= kVideoMemorySize / 0x10000) return SetAx(regs, 0x014F);
    gVideo.bank = position;
    gWindowMoves.push_back(position);
    SetAx(regs, 0x004F);
}

void VbeScanline(Regs& regs) {
    const uint8_t bl = uint8_t(regs.ebx);
    uint32_t bytes = gVideo.scanlineBytes;
    if (bl == 0 || bl == 2) {
        bytes = uint16_t(regs.ecx);
        // A line shorter than the mode, or so long the screen leaves video memory, is refused.
        if (!gVideo.vesa || bytes < uint32_t(gVideo.width) || bytes * gVideo.height > kVideoMemorySize)
            return SetAx(regs, 0x024F);
        gVideo.scanlineBytes = bytes;
    } else if (bl == 3) {
        bytes = kVideoMemorySize / std::max(gVideo.height, 1);
    } else if (bl != 1) {
        return SetAx(regs, 0x014F);
    }
    regs.ebx = (regs.ebx & 0xFFFF0000u) | uint16_t(bytes);
    regs.ecx = (regs.ecx & 0xFFFF0000u) | uint16_t(bytes);
    regs.edx = (regs.edx & 0xFFFF0000u) | uint16_t(kVideoMemorySize / bytes);
    SetAx(regs, 0x004F);
}

void WriteRomString(uint16_t offset, const std::string& text) {
    uint8_t* rom = Phys(Flat(kVideoRomSegment, offset));
    size_t n = std::min(text.size(), kRomStringRoom);
    std::memcpy(rom, text.data(), n);
    rom[n] = 0;
}

void WriteRom() {
    uint8_t* rom = Phys(Flat(kVideoRomSegment, 0));
    rom[0] = 0x55;
    rom[1] = 0xAA;
    std::memcpy(rom + 0x1E, "IBM", 3);  // what VGA BIOSes have always said here
    WriteRomString(kRomOem, gCard.oem);
    WriteRomString(kRomVendor, gCard.vendor);
    WriteRomString(kRomProduct, gCard.product);
    WriteRomString(kRomRevision, gCard.revision);
    uint8_t* list = Phys(Flat(kVideoRomSegment, kRomModes));
    size_t n = std::min(gCard.modes.size(), kRomModeRoom);
    for (size_t i = 0; i < n; ++i) Put16(list + 2 * i, gCard.modes[i].number);
    Put16(list + 2 * n, 0xFFFF);
}

}  // namespace

// ---- Cards -------------------------------------------------------------------

static std::vector<VbeModeEntry> StandardModes() {
    return {{0x100, 640, 400, 8}, {0x101, 640, 480, 8}, {0x103, 800, 600, 8}, {0x105, 1024, 768, 8}};
}

VbeCard Vbe20Card() {
    VbeCard card;
    card.version = 0x0200;
    card.oem = "Kestrel Virtual VGA";
    card.vendor = "The kestrel port";
    card.product = "Virtual VGA with VBE 2.0";
    card.revision = "1.0";
    card.modes = StandardModes();
    return card;
}

VbeCard Vbe12Card() {
    VbeCard card;
    card.version = 0x0102;
    card.oem = "Kestrel Virtual VGA";
    card.modes = StandardModes();
    card.linearFrameBuffer = false;
    return card;
}

VbeCard NoVbeCard() {
    VbeCard card;
    card.present = false;
    card.linearFrameBuffer = false;
    return card;
}

VbeCard CardFromSettings() {
    const char* value = std::getenv("KESTREL_VBE");
    if (!value || !*value || std::strcmp(value, "2.0") == 0) return Vbe20Card();
    if (std::strcmp(value, "1.2") == 0) return Vbe12Card();
    if (std::strcmp(value, "none") == 0) return NoVbeCard();
    std::fprintf(stderr, "kestrel: KESTREL_VBE=%s is not 2.0, 1.2 or none; using 2.0\n", value);
    return Vbe20Card();
}

// ---- State -------------------------------------------------------------------

const VideoState& Video() { return gVideo; }
uint8_t* VideoMemory() { return gVram.data(); }
const std::array<uint8_t, 768>& Dac() { return gDac; }
const VbeCard& Card() { return gCard; }
std::vector<uint16_t>& WindowMoves() { return gWindowMoves; }

const std::array<uint8_t, 768>& DefaultVgaPalette() {
    static const std::array<uint8_t, 768> palette = BuildDefaultVgaPalette();
    return palette;
}

void ResetVideo(const VbeCard& card) {
    gCard = card;
    std::fill(gVram.begin(), gVram.end(), 0);
    gDacWriteIndex = gDacReadIndex = 0;
    gDacWriteComponent = gDacReadComponent = 0;
    gWindowMoves.clear();
    WriteRom();
    SetTextMode(true);
    // The screen as DOS leaves it when the program starts.
    const char* prompt = "C:\\KESTREL>kestrel";
    for (int i = 0; prompt[i]; ++i) TextCell(0, i)[0] = uint8_t(prompt[i]);
    gCursorRow = 1;
}

// ---- BIOS --------------------------------------------------------------------

void Teletype(uint8_t byte) {
    const TeletypeGeometry g = Geometry();
    switch (byte) {
    case 0x07: return;  // the beep is the terminal's business
    case 0x08:
        if (gCursorCol > 0) --gCursorCol;
        return;
    case 0x09:  // DOS expands tabs to the next multiple of eight
        do Teletype(' ');
        while (gCursorCol % 8 != 0);
        return;
    case 0x0A: NewLine(); return;
    case 0x0D: gCursorCol = 0; return;
    default: break;
    }
    WriteGlyph(byte);
    if (++gCursorCol >= g.cols) {
        gCursorCol = 0;
        NewLine();
    }
}

void TeletypeString(std::string_view bytes) {
    // The same as Teletype byte by byte, but the lines scrolled are counted
    // and moved once at the end, each glyph landing where the scrolls after it
    // would have moved it. A damaged file can print hundreds of thousands of
    // lines; a whole-screen move for every one of them cost seconds.
    const TeletypeGeometry g = Geometry();
    struct Glyph {
        int64_t line;  // counted from the top of the screen before this text
        int col;
        uint8_t ch;
    };
    static std::vector<Glyph> glyphs;
    glyphs.clear();
    int64_t line = gCursorRow, scrolled = 0;
    int col = gCursorCol;
    const auto newLine = [&] {
        if (++line - scrolled >= g.rows) ++scrolled;
    };
    const auto put = [&](uint8_t ch) {
        glyphs.push_back({line, col, ch});
        if (++col >= g.cols) {
            col = 0;
            newLine();
        }
    };
    for (const char c : bytes) {
        switch (uint8_t(c)) {
        case 0x07: break;
        case 0x08:
            if (col > 0) --col;
            break;
        case 0x09:
            do put(' ');
            while (col % 8 != 0);
            break;
        case 0x0A: newLine(); break;
        case 0x0D: col = 0; break;
        default: put(uint8_t(c)); break;
        }
    }
    ScrollUp(int(std::min<int64_t>(scrolled, g.rows)));
    for (const Glyph& glyph : glyphs)
        if (glyph.line >= scrolled) WriteGlyphAt(int(glyph.line - scrolled), glyph.col, glyph.ch);
    gCursorRow = int(line - scrolled);
    gCursorCol = col;
}

void VideoBios(Regs& regs) {
    switch (regs.ah()) {
    case 0x00: {
        const uint8_t mode = regs.al() & 0x7F;
        const bool clear = !(regs.al() & 0x80);
        if (mode == 0x03) SetTextMode(clear);
        else if (mode == 0x13) SetGraphicsMode(0x13, false, false, 320, 200, clear);
        else return;  // not a mode this card knows: nothing changes
        PresentPoint(host::PresentKind::Mode);
        return;
    }
    case 0x02:
        gCursorRow = std::min<int>(uint8_t(regs.edx >> 8), Geometry().rows - 1);
        gCursorCol = std::min<int>(uint8_t(regs.edx), Geometry().cols - 1);
        return;
    case 0x03:
        regs.edx = (regs.edx & 0xFFFF0000u) | uint16_t(gCursorRow << 8 | gCursorCol);
        return;
    case 0x0E: Teletype(regs.al()); return;
    case 0x0F:
        regs.eax = (regs.eax & 0xFFFF0000u) | uint16_t(Geometry().cols << 8 | (gVideo.vesa ? 0x13 : gVideo.mode));
        return;
    case 0x4F:
        if (!gCard.present) return;  // no VESA BIOS: the call comes back untouched
        switch (regs.al()) {
        case 0x00: return VbeControllerInfo(regs);
        case 0x01: return VbeModeInfo(regs);
        case 0x02: return VbeSetMode(regs);
        case 0x03:
            regs.ebx = (regs.ebx & 0xFFFF0000u) | (gVideo.vesa ? gVideo.mode | (gVideo.linear ? 0x4000 : 0) : gVideo.mode);
            return SetAx(regs, 0x004F);
        case 0x05: return VbeWindow(regs);
        case 0x06: return VbeScanline(regs);
        default: return SetAx(regs, 0x014F);
        }
    default:
        return;
    }
}

void Int10(Regs& regs) { VideoBios(regs); }

// ---- Ports -------------------------------------------------------------------

void OutB(uint16_t port, uint8_t value) {
    switch (port) {
    case 0x3C7:
        gDacReadIndex = value;
        gDacReadComponent = 0;
        break;
    case 0x3C8:
        gDacWriteIndex = value;
        gDacWriteComponent = 0;
        break;
    case 0x3C9:
        gDac[gDacWriteIndex * 3 + gDacWriteComponent] = value & 63;  // the DAC keeps six bits
        if (++gDacWriteComponent == 3) {
            gDacWriteComponent = 0;
            ++gDacWriteIndex;
        }
        break;
    default:
        break;
    }
}

void OutSB(uint16_t port, const uint8_t* data, size_t count) {
    for (size_t i = 0; i < count; ++i) OutB(port, data[i]);
}

uint8_t InB(uint16_t port) {
    if (port != 0x3C9) return 0xFF;
    uint8_t v = gDac[gDacReadIndex * 3 + gDacReadComponent];
    if (++gDacReadComponent == 3) {
        gDacReadComponent = 0;
        ++gDacReadIndex;
    }
    return v;
}

// ---- What the screen shows ---------------------------------------------------

void Snapshot(host::Picture& picture) {
    picture.dac = gDac;
    if (!gVideo.graphics) {
        // The VGA's text mode: 80 cells of 9 dots by 16 lines, 720x400.
        picture.width = 720;
        picture.height = 400;
        picture.textMode = true;
        picture.stretchTo4x3 = true;
        picture.pixels.resize(720 * 400);
        // The cursor blinks every 16 and blinking text every 32 frames of a 70 Hz screen.
        const uint64_t frame = Host().NowNs() / 14'285'714u;
        const bool cursorOn = (frame / 16) % 2 == 0;
        const bool blinkOn = (frame / 32) % 2 == 0;
        for (int row = 0; row < 25; ++row) {
            for (int col = 0; col < 80; ++col) {
                const uint8_t* cell = TextCell(row, col);
                const uint8_t attr = cell[1];
                const uint8_t bg = kTextColourToDac[(attr >> 4) & 7];
                uint8_t fg = kTextColourToDac[attr & 15];
                if ((attr & 0x80) && !blinkOn) fg = bg;
                const uint8_t* glyph = kFont8x16[cell[0]];
                // The ninth dot is background, except that the line-drawing
                // characters carry their eighth dot on so their lines join.
                const bool lineGraphics = cell[0] >= 0xC0 && cell[0] <= 0xDF;
                for (int y = 0; y < 16; ++y) {
                    uint8_t bits = glyph[y];
                    // The cursor takes the colour of the cell's text, as on the VGA.
                    const bool cursor = cursorOn && row == gCursorRow && col == gCursorCol && (y == 13 || y == 14);
                    if (cursor) bits = 0xFF;
                    uint8_t* dst = picture.pixels.data() + (row * 16 + y) * 720 + col * 9;
                    for (int x = 0; x < 8; ++x) dst[x] = (bits & (0x80 >> x)) ? fg : bg;
                    dst[8] = (cursor || (lineGraphics && (bits & 1))) ? fg : bg;
                }
            }
        }
        return;
    }
    picture.width = gVideo.width;
    picture.height = gVideo.height;
    picture.textMode = false;
    picture.stretchTo4x3 = (gVideo.width == 320 && gVideo.height == 200) || (gVideo.width == 640 && gVideo.height == 400);
    picture.pixels.resize(size_t(gVideo.width) * gVideo.height);
    if (gVideo.scanlineBytes == uint32_t(gVideo.width)) {
        std::memcpy(picture.pixels.data(), gVram.data(), picture.pixels.size());
    } else {
        for (int y = 0; y < gVideo.height; ++y)
            std::memcpy(picture.pixels.data() + size_t(y) * gVideo.width, gVram.data() + size_t(y) * gVideo.scanlineBytes,
                        gVideo.width);
    }
}

}  // namespace pc
