// The sound set-up screen: a dialogue in colour text mode, drawn straight into
// text memory the way the DOS sound systems of the day drew theirs.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "pc/bios_font.h"
#include "pc/pc.h"
#include "soundsystem/soundsystem.h"

namespace soundsystem {

namespace {

constexpr int kCols = 80;
constexpr int kRows = 25;

// Colours. The desktop is a blue shade, the dialogue a grey window with a
// drop shadow, the current line a cyan bar.
constexpr uint8_t kDesktopAttr = 0x13;
constexpr uint8_t kDesktopChar = 0xB1;
constexpr uint8_t kFrameAttr = 0x7F;
constexpr uint8_t kTitleAttr = 0x71;
constexpr uint8_t kWindowAttr = 0x70;
constexpr uint8_t kValueAttr = 0x71;
constexpr uint8_t kBarAttr = 0x30;
constexpr uint8_t kBarValueAttr = 0x3F;
constexpr uint8_t kArrowAttr = 0x3E;
constexpr uint8_t kHintAttr = 0x78;
constexpr uint8_t kShadowAttr = 0x08;
constexpr uint8_t kStatusAttr = 0x70;
constexpr uint8_t kStatusKeyAttr = 0x74;
constexpr uint8_t kBlankAttr = 0x07;
// Foreground equal to background: the hardware cursor on such a cell is drawn
// in the colour around it.
constexpr uint8_t kCursorHideAttr = 0x77;

// Geometry of the dialogue. The value field is wide enough for the usual
// device names; longer ones are cut in the middle.
constexpr int kWinWidth = 66;
constexpr int kWinLeft = (kCols - kWinWidth) / 2;
constexpr int kWinTop = 6;
constexpr int kWinHeight = 11;
constexpr int kLabelCol = kWinLeft + 3;
constexpr int kValueCol = kWinLeft + 22;                 // the left arrow
constexpr int kValueWidth = kWinLeft + kWinWidth - 4 - (kValueCol + 2);  // between the arrows' gaps
constexpr int kFirstItemRow = kWinTop + 2;
constexpr int kStatusRow = kRows - 1;

constexpr uint8_t kScanEsc = 0x01;
constexpr uint8_t kScanEnter = 0x1C;
constexpr uint8_t kScanUp = 0x48;
constexpr uint8_t kScanLeft = 0x4B;
constexpr uint8_t kScanRight = 0x4D;
constexpr uint8_t kScanDown = 0x50;
constexpr uint16_t kKeypadEnter = 0xE00D;

constexpr std::array<int, 4> kRates = {48000, 44100, 22050, 11025};
constexpr std::array<int, 4> kTaps = {1, 2, 4, 8};
constexpr std::array<const char*, 4> kTapNames = {"None", "Linear", "Cubic", "8-tap"};
constexpr std::array<int, 4> kBuffers = {20, 40, 80, 160};

enum Item { kDevice, kRate, kOutput, kInterpolation, kBuffer, kItemCount };

constexpr std::array<const char*, kItemCount> kItemNames = {"Output device", "Mixing rate", "Output",
                                                             "Interpolation", "Buffer length"};
constexpr std::array<const char*, kItemCount> kItemHints = {
    "The sound card the music plays on, or none at all",
    "Higher rates sound clearer and cost more time",
    "One channel, or the module's own panning",
    "How the mixer smooths samples between their points",
    "Longer buffers survive busy moments, shorter react sooner",
};

// Index of the choice closest to `value`; a tie goes to the higher value.
template <size_t N>
int Nearest(const std::array<int, N>& choices, int value) {
    int best = 0;
    for (int i = 1; i < int(N); ++i) {
        const long long d = std::llabs((long long)choices[i] - value);
        const long long bestD = std::llabs((long long)choices[best] - value);
        if (d < bestD || (d == bestD && choices[i] > choices[best])) best = i;
    }
    return best;
}

// Device names come from the host in UTF-8; the screen speaks code page 437.
uint8_t ToCp437(char32_t cp) {
    if (cp >= 0x20 && cp < 0x7F) return uint8_t(cp);
    if (cp < 0x20) return ' ';
    for (int b = 0x80; b < 256; ++b)
        if (pc::kCp437ToUnicode[b] == cp) return uint8_t(b);
    return '?';
}

std::string Utf8ToCp437(std::string_view utf8) {
    std::string out;
    size_t i = 0;
    while (i < utf8.size()) {
        const uint8_t lead = uint8_t(utf8[i]);
        int extra = lead < 0x80 ? 0 : (lead & 0xE0) == 0xC0 ? 1 : (lead & 0xF0) == 0xE0 ? 2 : (lead & 0xF8) == 0xF0 ? 3 : -1;
        char32_t cp = extra == 0 ? lead : extra == 1 ? lead & 0x1F : extra == 2 ? lead & 0x0F : lead & 0x07;
        bool ok = extra >= 0 && i + extra < utf8.size();
        for (int k = 1; ok && k <= extra; ++k) {
            const uint8_t next = uint8_t(utf8[i + k]);
            if ((next & 0xC0) != 0x80) ok = false;
            cp = (cp << 6) | (next & 0x3F);
        }
        if (!ok) {  // a broken sequence costs one byte and shows as one '?'
            out += '?';
            ++i;
            continue;
        }
        out += char(ToCp437(cp));
        i += size_t(extra) + 1;
    }
    return out;
}

// Both ends of a device name tell devices apart (the card, then the port), so
// a long one loses its middle.
std::string Fit(const std::string& text, int width) {
    if (int(text.size()) <= width) return text;
    const int keep = width - 3;
    const int head = (keep + 1) / 2;
    return text.substr(0, head) + "..." + text.substr(text.size() - (keep - head));
}

// ---- Text memory -------------------------------------------------------------

uint8_t* Cell(int row, int col) { return pc::Phys(pc::kTextScreen) + (row * kCols + col) * 2; }

void Put(int row, int col, uint8_t ch, uint8_t attr) {
    uint8_t* cell = Cell(row, col);
    cell[0] = ch;
    cell[1] = attr;
}

void Fill(int row, int col, int width, uint8_t ch, uint8_t attr) {
    for (int i = 0; i < width; ++i) Put(row, col + i, ch, attr);
}

int Write(int row, int col, std::string_view text, uint8_t attr) {
    for (char c : text) Put(row, col++, uint8_t(c), attr);
    return col;
}

void SetCursor(uint8_t row, uint8_t col) {
    pc::Regs regs;
    regs.eax = 0x0200;
    regs.ebx = 0;  // page 0
    regs.edx = uint32_t(row) << 8 | col;
    pc::Int10(regs);
}

// ---- The menu ----------------------------------------------------------------

struct Menu {
    const std::vector<DeviceChoice>& devices;
    std::vector<std::string> deviceLabels;  // in code page 437
    std::array<int, kItemCount> choice{};
    int current = kDevice;

    int Count(int item) const {
        switch (item) {
        case kDevice: return int(devices.size());
        case kOutput: return 2;
        default: return 4;  // rates, filters and buffer lengths
        }
    }

    std::string ValueText(int item) const {
        const int i = choice[item];
        switch (item) {
        case kDevice: return devices.empty() ? "(no devices)" : deviceLabels[i];
        case kRate: return std::to_string(kRates[i]) + " Hz";
        case kOutput: return i ? "Stereo" : "Mono";
        case kInterpolation: return kTapNames[i];
        default: return std::to_string(kBuffers[i]) + " ms";
        }
    }

    void Change(int step) {
        const int n = Count(current);
        if (n > 0) choice[current] = (choice[current] + step + n) % n;
    }

    void Store(Settings& settings) const {
        if (!devices.empty()) settings.device = choice[kDevice];
        settings.rate = kRates[choice[kRate]];
        settings.stereo = choice[kOutput] == 1;
        settings.interpolation = kTaps[choice[kInterpolation]];
        settings.bufferMs = kBuffers[choice[kBuffer]];
    }
};

void DrawBackground() {
    for (int row = 0; row < kStatusRow; ++row) Fill(row, 0, kCols, kDesktopChar, kDesktopAttr);

    // The status line: key names stand out from what they do.
    Fill(kStatusRow, 0, kCols, ' ', kStatusAttr);
    struct Part {
        const char* text;
        uint8_t attr;
    };
    static const Part parts[] = {
        {"\x18\x19", kStatusKeyAttr},  {" select  ", kStatusAttr}, {"\x1B\x1A", kStatusKeyAttr},
        {" change  ", kStatusAttr},    {"Enter", kStatusKeyAttr},  {" accept  ", kStatusAttr},
        {"Esc", kStatusKeyAttr},       {" quit", kStatusAttr},
    };
    int col = 2;
    for (const Part& part : parts) col = Write(kStatusRow, col, part.text, part.attr);
    Put(kStatusRow, kCols - 1, ' ', kCursorHideAttr);
}

void DrawWindow() {
    const int right = kWinLeft + kWinWidth - 1;
    const int bottom = kWinTop + kWinHeight - 1;
    const int separator = bottom - 2;

    Put(kWinTop, kWinLeft, 0xC9, kFrameAttr);
    Fill(kWinTop, kWinLeft + 1, kWinWidth - 2, 0xCD, kFrameAttr);
    Put(kWinTop, right, 0xBB, kFrameAttr);
    for (int row = kWinTop + 1; row < bottom; ++row) {
        Put(row, kWinLeft, 0xBA, kFrameAttr);
        Fill(row, kWinLeft + 1, kWinWidth - 2, ' ', kWindowAttr);
        Put(row, right, 0xBA, kFrameAttr);
    }
    Put(separator, kWinLeft, 0xC7, kFrameAttr);
    Fill(separator, kWinLeft + 1, kWinWidth - 2, 0xC4, kFrameAttr);
    Put(separator, right, 0xB6, kFrameAttr);
    Put(bottom, kWinLeft, 0xC8, kFrameAttr);
    Fill(bottom, kWinLeft + 1, kWinWidth - 2, 0xCD, kFrameAttr);
    Put(bottom, right, 0xBC, kFrameAttr);

    constexpr std::string_view title = " Sound set-up ";
    Write(kWinTop, kWinLeft + (kWinWidth - int(title.size())) / 2, title, kTitleAttr);

    // The shadow darkens what lies under it and keeps its shape.
    for (int row = kWinTop + 1; row <= bottom + 1; ++row)
        for (int col = right + 1; col <= right + 2; ++col) Cell(row, col)[1] = kShadowAttr;
    for (int col = kWinLeft + 2; col <= right; ++col) Cell(bottom + 1, col)[1] = kShadowAttr;
}

void DrawItems(const Menu& menu) {
    for (int item = 0; item < kItemCount; ++item) {
        const int row = kFirstItemRow + item;
        const bool current = item == menu.current;
        const uint8_t textAttr = current ? kBarAttr : kWindowAttr;
        const uint8_t valueAttr = current ? kBarValueAttr : kValueAttr;
        Fill(row, kWinLeft + 2, kWinWidth - 4, ' ', textAttr);
        Write(row, kLabelCol, kItemNames[item], textAttr);
        const std::string value = Fit(menu.ValueText(item), kValueWidth);
        const int end = Write(row, kValueCol + 2, value, valueAttr);
        if (current && menu.Count(item) > 1) {
            Put(row, kValueCol, 0x11, kArrowAttr);
            Put(row, end + 1, 0x10, kArrowAttr);
        }
    }
    const int hintRow = kWinTop + kWinHeight - 2;
    Fill(hintRow, kWinLeft + 1, kWinWidth - 2, ' ', kWindowAttr);
    Write(hintRow, kLabelCol, kItemHints[menu.current], kHintAttr);
}

void Redraw(const Menu& menu) {
    DrawItems(menu);
    pc::PresentPoint(host::PresentKind::Text);
}

void LeaveBlank() {
    for (int row = 0; row < kRows; ++row) Fill(row, 0, kCols, ' ', kBlankAttr);
    SetCursor(0, 0);
    pc::PresentPoint(host::PresentKind::Text);
}

}  // namespace

bool RunSetupMenu(const std::vector<DeviceChoice>& devices, Settings& settings) {
    Menu menu{devices, {}, {}, kDevice};
    for (const DeviceChoice& device : devices) menu.deviceLabels.push_back(Utf8ToCp437(device.label));
    const int lastDevice = int(devices.size()) - 1;
    menu.choice[kDevice] = settings.device < 0 || lastDevice < 0 ? 0 : std::min(settings.device, lastDevice);
    menu.choice[kRate] = Nearest(kRates, settings.rate);
    menu.choice[kOutput] = settings.stereo ? 1 : 0;
    menu.choice[kInterpolation] = Nearest(kTaps, settings.interpolation);
    menu.choice[kBuffer] = Nearest(kBuffers, settings.bufferMs);

    // The screen is ours only in the colour text mode.
    pc::Regs regs;
    regs.eax = 0x0F00;
    pc::Int10(regs);
    if (regs.al() != 0x03) {
        regs.eax = 0x0003;
        pc::Int10(regs);
    }

    DrawBackground();
    DrawWindow();
    // Row 25 is below the screen on a VGA; a BIOS that keeps the cursor on
    // the screen puts it in the status line's last cell, where it cannot show.
    SetCursor(kRows, kCols - 1);
    Redraw(menu);

    for (;;) {
        const uint16_t key = pc::ReadKey();
        const uint8_t scan = uint8_t(key >> 8);
        if (scan == kScanEnter || key == kKeypadEnter) {
            menu.Store(settings);
            LeaveBlank();
            return true;
        }
        switch (scan) {
        case kScanEsc: LeaveBlank(); return false;
        case kScanUp: menu.current = (menu.current + kItemCount - 1) % kItemCount; break;
        case kScanDown: menu.current = (menu.current + 1) % kItemCount; break;
        case kScanLeft: menu.Change(-1); break;
        case kScanRight: menu.Change(+1); break;
        default: continue;  // nothing changed, nothing to show
        }
        Redraw(menu);
    }
}

}  // namespace soundsystem
