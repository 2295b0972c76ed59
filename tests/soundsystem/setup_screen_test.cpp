/*
 * Drives RunSetupMenu with key presses scheduled on a simulated Machine, then checks the Settings
 * it leaves behind and the 80x25 text screen it draws. Each test builds a Machine before scripting
 * keys and running the menu, because Script and RecordScreens attach to that machine's host. Enter
 * must make the menu return true with the chosen values, and Esc must return false with the
 * Settings untouched. Values off a list snap to the nearest choice. Screen::Now reads text memory
 * and the BIOS cursor, and RecordScreens keeps one such snapshot per presented picture, so tests
 * compare the menu before and after each key.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "soundsystem/soundsystem.h"
#include "support/machine.h"

using soundsystem::DeviceChoice;
using soundsystem::RunSetupMenu;
using soundsystem::Settings;
using testing_support::Machine;

namespace {

// Keys are 16-bit words with the scan code in the high byte. Other forms of Enter and the arrows
// are also sent in the tests and must act the same.
constexpr uint16_t kUp = 0x48E0, kDown = 0x50E0, kLeft = 0x4BE0, kRight = 0x4DE0;
constexpr uint16_t kEnter = 0x1C0D, kEsc = 0x011B;

// Three choices, so device index arithmetic wraps between 0 and 2: Right from 1 gives 2, and twice
// gives 0.
const std::vector<DeviceChoice> kDevices = {
    {"System default", "", false},
    {"Sound Blaster 16", "SB16", false},
    {"No sound", "", true},
};

// Keys land 0.1 s apart starting at 0.2 s, because t is raised before each use, so they arrive in
// list order.
void Script(Machine& m, const std::vector<uint16_t>& keys) {
    double t = 0.1;
    for (uint16_t key : keys) m.host.AddKeyAtSeconds(t += 0.1, key);
}

// Settings as a tuple, so that gtest compares and prints them whole.
auto Fields(const Settings& s) { return std::make_tuple(s.device, s.rate, s.stereo, s.interpolation, s.bufferMs); }

// The 80x25 screen as rows of code page 437 text, and its attributes.
struct Screen {
    std::vector<std::string> text, attr;
    int cursorRow = 0, cursorCol = 0;

    // Text memory holds two bytes per cell, character then attribute, row by row. Cell (row, col)
    // starts at byte (row * 80 + col) * 2, so row 1, column 0 is at byte 160.
    static Screen Now() {
        Screen s;
        const uint8_t* mem = pc::Phys(pc::kTextScreen);
        for (int row = 0; row < 25; ++row) {
            std::string t, a;
            for (int col = 0; col < 80; ++col) {
                t += char(mem[(row * 80 + col) * 2]);
                a += char(mem[(row * 80 + col) * 2 + 1]);
            }
            s.text.push_back(t);
            s.attr.push_back(a);
        }
        // BIOS video function 03h returns the cursor row in DH and the column in DL, hence the
        // shift and the truncation of edx.
        pc::Regs regs;
        regs.eax = 0x0300;
        pc::Int10(regs);
        s.cursorRow = uint8_t(regs.edx >> 8);
        s.cursorCol = uint8_t(regs.edx);
        return s;
    }

    // Returns the first row containing needle, or -1. The tests compare the result with 0 to mean
    // found or absent.
    int RowWith(const std::string& needle) const {
        for (int row = 0; row < 25; ++row)
            if (text[row].find(needle) != std::string::npos) return row;
        return -1;
    }

    // Blank means every cell is a space with attribute 07h, grey on black.
    bool Blank() const {
        for (int row = 0; row < 25; ++row)
            if (text[row] != std::string(80, ' ') || attr[row] != std::string(80, '\x07')) return false;
        return true;
    }
};

// Records the screen at every picture the menu shows.
void RecordScreens(Machine& m, std::vector<Screen>& screens) {
    // The lambda holds a reference to screens, so the vector must outlive the menu run. Each
    // presented picture appends a fresh read of text memory; the picture argument itself is
    // ignored.
    m.host.onPicture = [&screens](const host::Picture&, host::PresentKind, uint64_t) {
        screens.push_back(Screen::Now());
    };
}

// Device 1, 22050 Hz, mono, interpolation 4 and 80 ms. Each value is on its list, so every key's
// effect can be traced from here.
Settings Given() { return Settings{1, 22050, false, 4, 80}; }

TEST(SetupMenu, EnterAcceptsTheGivenSettingsAndKeypadEnterToo) {
    // The second word is the keypad Enter; both must accept.
    for (uint16_t enter : {kEnter, uint16_t(0xE00D)}) {
        Machine m;
        Script(m, {enter});
        Settings s = Given();
        EXPECT_TRUE(RunSetupMenu(kDevices, s)) << std::hex << enter;
        EXPECT_EQ(Fields(s), Fields(Given()));
    }
}

TEST(SetupMenu, KeysMoveAndChangeAsExpected) {
    struct Case {
        const char* what;
        std::vector<uint16_t> keys;
        Settings expected;
    };
    const Settings g = Given();
    // Copies the given settings and applies one change, so each case states only what differs from
    // them.
    auto with = [&g](auto change) {
        Settings s = g;
        change(s);
        return s;
    };
    // Right on the device row steps 1 to 2, then wraps to 0. On the rate row, Right from 22050
    // gives 11025 and then wraps to 48000, while Left gives 44100. The items run device, rate,
    // stereo, interpolation, buffer, so Up from the first reaches the buffer and a fifth Down
    // returns to the device.
    const Case cases[] = {
        {"next device", {kRight}, with([](Settings& s) { s.device = 2; })},
        {"device wraps forward", {kRight, kRight}, with([](Settings& s) { s.device = 0; })},
        {"device wraps back", {kLeft, kLeft}, with([](Settings& s) { s.device = 2; })},
        {"rate down the list", {kDown, kRight}, with([](Settings& s) { s.rate = 11025; })},
        {"rate wraps to the top", {kDown, kRight, kRight}, with([](Settings& s) { s.rate = 48000; })},
        {"rate up the list", {kDown, kLeft}, with([](Settings& s) { s.rate = 44100; })},
        {"stereo", {kDown, kDown, kRight}, with([](Settings& s) { s.stereo = true; })},
        {"stereo and back", {kDown, kDown, kRight, kLeft}, g},
        {"interpolation wraps", {kDown, kDown, kDown, kRight, kRight}, with([](Settings& s) { s.interpolation = 1; })},
        {"no interpolation", {kDown, kDown, kDown, kLeft, kLeft}, with([](Settings& s) { s.interpolation = 1; })},
        {"buffer", {kDown, kDown, kDown, kDown, kRight}, with([](Settings& s) { s.bufferMs = 160; })},
        {"up from the top is the buffer", {kUp, kLeft}, with([](Settings& s) { s.bufferMs = 40; })},
        {"down from the bottom is the device", {kDown, kDown, kDown, kDown, kDown, kRight},
         with([](Settings& s) { s.device = 2; })},
        {"keypad arrows without E0h", {0x5000, 0x4D00}, with([](Settings& s) { s.rate = 11025; })},
        {"several items",
         {kLeft, kDown, kLeft, kLeft, kDown, kRight, kDown, kRight, kDown, kLeft},
         Settings{0, 48000, true, 8, 40}},
        {"other keys do nothing", {0x1E61, 0x0F09, 0x3B00, 0x3920, 0x4700, 0x4F00, 0x5100}, g},
    };
    for (const Case& c : cases) {
        Machine m;
        std::vector<uint16_t> keys = c.keys;
        // Enter is appended so every run accepts and returns true with the changes kept.
        keys.push_back(kEnter);
        Script(m, keys);
        // Each case starts from Given(). In the several-items case, Left sets device 0, and two
        // Lefts on rate go 22050 to 44100 to 48000. Right turns stereo on, Right on interpolation
        // goes 4 to 8, and Left on buffer goes 80 to 40.
        Settings s = g;
        EXPECT_TRUE(RunSetupMenu(kDevices, s)) << c.what;
        EXPECT_EQ(Fields(s), Fields(c.expected)) << c.what;
    }
}

TEST(SetupMenu, ValuesOffTheListBecomeTheNearestChoice) {
    struct Case {
        int device, rate, interpolation, bufferMs;
        int wantDevice, wantRate, wantInterpolation, wantBufferMs;
    };
    // Choices are picked by distance. 32000 is 9950 from 22050 but 12100 from 44100, so it becomes
    // 22050. 33075 is 11025 from both and goes up to 44100. Device 7 clamps to the last index 2,
    // and -1 to 0.
    const Case cases[] = {
        {1, 33075, 3, 120, 1, 44100, 4, 160},        // ties go to the higher value
        {1, 32000, 5, 100, 1, 22050, 4, 80},
        {7, 96000, 16, 1000, 2, 48000, 8, 160},      // above the lists
        {-1, 0, 0, 0, 0, 11025, 1, 20},              // below them
        {0, -2147483647 - 1, -5, -1, 0, 11025, 1, 20},  // no overflow on the way
    };
    for (const Case& c : cases) {
        Machine m;
        Script(m, {kEnter});
        // Fields not set below keep Settings' defaults.
        Settings s;
        s.device = c.device;
        s.rate = c.rate;
        s.interpolation = c.interpolation;
        s.bufferMs = c.bufferMs;
        // In the last case the rate is INT_MIN, written as -2147483647 - 1. Its distance to 11025
        // does not fit in an int, yet it must still resolve to 11025.
        ASSERT_TRUE(RunSetupMenu(kDevices, s));
        EXPECT_EQ(s.device, c.wantDevice) << c.device;
        EXPECT_EQ(s.rate, c.wantRate) << c.rate;
        EXPECT_EQ(s.interpolation, c.wantInterpolation) << c.interpolation;
        EXPECT_EQ(s.bufferMs, c.wantBufferMs) << c.bufferMs;
    }

    // Changing goes on from the choice shown, not from the value given.
    Machine m;
    std::vector<Screen> screens;
    RecordScreens(m, screens);
    Script(m, {kDown, kRight, kEnter});
    Settings s;
    // 30000 is shown as 22050, its nearest choice, and Right steps on from there to 11025.
    s.rate = 30000;
    ASSERT_TRUE(RunSetupMenu(kDevices, s));
    EXPECT_EQ(s.rate, 11025);
    EXPECT_GE(screens.front().RowWith("22050 Hz"), 0);
}

TEST(SetupMenu, EscLeavesTheSettingsAsTheyWere) {
    Machine m;
    Script(m, {kRight, kDown, kRight, kDown, kRight, kDown, kRight, kDown, kRight, kEsc});
    Settings s;
    s.device = 9;  // even what the menu would have corrected stays
    s.rate = 12345;
    const Settings before = s;
    // Esc returns false and no field is written, not even the device and rate the menu would have
    // snapped.
    EXPECT_FALSE(RunSetupMenu(kDevices, s));
    EXPECT_EQ(Fields(s), Fields(before));
}

TEST(SetupMenu, EndingTheProgramWhileTheMenuWaitsChangesNothing) {
    Machine m;
    // No Enter or Esc is scripted, so the menu is still waiting after the last key. The test
    // expects pc::ProgramExit to leave RunSetupMenu with the changes discarded.
    Script(m, {kRight, kDown, kRight});
    Settings s = Given();
    EXPECT_THROW(RunSetupMenu(kDevices, s), pc::ProgramExit);
    EXPECT_EQ(Fields(s), Fields(Given()));
}

TEST(SetupMenu, LeavesABlankScreenWithTheCursorHomeEitherWay) {
    for (uint16_t last : {kEnter, kEsc}) {
        Machine m;
        Script(m, {kDown, kRight, last});
        Settings s;
        // The return value is ignored; only the state the menu leaves behind is checked.
        RunSetupMenu(kDevices, s);
        const Screen after = Screen::Now();
        EXPECT_TRUE(after.Blank()) << std::hex << last;
        EXPECT_EQ(after.cursorRow, 0);
        EXPECT_EQ(after.cursorCol, 0);
        // ... and the window was shown the blank screen, not left on the menu.
        host::Picture now;
        // Snapshot captures the current screen as a picture. Matching hashes show the host's last
        // presented picture was this blank screen, not the last menu frame.
        pc::Snapshot(now);
        EXPECT_EQ(m.host.LastPicture().Hash(), now.Hash());
    }
}

TEST(SetupMenu, ShowsItsChoicesWhileItWaits) {
    Machine m;
    std::vector<Screen> screens;
    RecordScreens(m, screens);
    Script(m, {kDown, kRight, kEnter});
    Settings s;
    RunSetupMenu(kDevices, s);
    // Needs at least the first menu picture and one taken after the change.
    ASSERT_GE(screens.size(), 2u);
    const Screen& first = screens[0];
    for (const char* text : {"Sound set-up", "Output device", "System default", "Mixing rate", "44100 Hz",
                             "Stereo", "Interpolation", "Linear", "Buffer length", "40 ms"})
        EXPECT_GE(first.RowWith(text), 0) << text;
    EXPECT_EQ(first.RowWith("System default"), first.RowWith("Output device"));
    EXPECT_EQ(first.RowWith("44100 Hz"), first.RowWith("Mixing rate"));
    // The help line is in the last row, with the arrow glyphs.
    EXPECT_NE(first.text[24].find("\x18\x19 select"), std::string::npos);
    EXPECT_NE(first.text[24].find("\x1B\x1A change"), std::string::npos);
    EXPECT_NE(first.text[24].find("Enter accept"), std::string::npos);
    EXPECT_NE(first.text[24].find("Esc quit"), std::string::npos);

    // The change shows before Enter is pressed.
    const Screen& changed = screens[screens.size() - 2];
    EXPECT_GE(changed.RowWith("22050 Hz"), 0);
    EXPECT_LT(changed.RowWith("44100 Hz"), 0);
}

TEST(SetupMenu, HighlightFollowsTheCurrentItemAndTheCursorStaysOutOfSight) {
    Machine m;
    std::vector<Screen> screens;
    RecordScreens(m, screens);
    Script(m, {kDown, kEnter});
    Settings s;
    RunSetupMenu(kDevices, s);
    // Three pictures: before Down, after Down, and the blank screen on exit.
    ASSERT_GE(screens.size(), 3u);
    const Screen& before = screens[0];
    const Screen& after = screens[1];
    const int deviceRow = before.RowWith("Output device"), rateRow = before.RowWith("Mixing rate");
    // Attributes are read at the label's first column, which lies inside the window on both rows.
    const int col = int(before.text[deviceRow].find("Output device"));
    const char window = before.attr[rateRow][col];
    const char bar = before.attr[deviceRow][col];
    // The bar colour differs from the window colour and moves with Down. The device row returns to
    // the window colour, and the rate row takes the bar.
    EXPECT_NE(bar, window);
    EXPECT_EQ(after.attr[deviceRow][col], window);
    EXPECT_EQ(after.attr[rateRow][col], bar);

    for (const Screen* screen : {&before, &after}) {
        if (screen->cursorRow >= 25) continue;  // below the screen
        const uint8_t attr = uint8_t(screen->attr[screen->cursorRow][screen->cursorCol]);
        // The cursor is drawn in the cell's text colour: it must be the background's.
        EXPECT_EQ(attr & 0x0F, (attr >> 4) & 0x07) << screen->cursorRow << "," << screen->cursorCol;
    }
}

TEST(SetupMenu, DeviceLabelsAreShownInCodePage437AndCutToFitTheWindow) {
    std::string longName = "Family 17h HD Audio Controller";
    // Twenty repeats make the name 224 characters, nearly three screen widths, so it must be
    // shortened to fit.
    for (int i = 0; i < 20; ++i) longName += " and more";
    longName += " Analog Stereo";
    const std::vector<DeviceChoice> devices = {
        {"H\xC3\xB6rer \xE2\x95\x90 Kopf", "", false},  // "Hörer ═ Kopf"
        {longName, "long", false},
        {"Broken \xC3 byte", "", false},
        {"No sound", "", true},
    };
    Machine m;
    std::vector<Screen> screens;
    RecordScreens(m, screens);
    // Two Rights step device 0 to 1 to 2, so screens 0, 1 and 2 show the first three labels in
    // turn.
    Script(m, {kRight, kRight, kEnter});
    Settings s;
    ASSERT_TRUE(RunSetupMenu(devices, s));
    EXPECT_EQ(s.device, 2);
    ASSERT_GE(screens.size(), 3u);

    // The UTF-8 label is expected as code page 437 bytes, each multi-byte character taking one
    // cell.
    EXPECT_GE(screens[0].RowWith("H\x94rer \xCD Kopf"), 0);

    const Screen& cut = screens[1];
    const int row = cut.RowWith("Output device");
    EXPECT_NE(cut.text[row].find("Family 17h"), std::string::npos);  // both ends of the name show
    EXPECT_NE(cut.text[row].find("Analog Stereo"), std::string::npos);
    // The window's frame on that row stands where it stands on the row above.
    const int frame = int(cut.text[row - 1].rfind('\xBA'));
    ASSERT_GT(frame, 0);
    EXPECT_EQ(cut.text[row][frame], '\xBA');
    EXPECT_EQ(cut.attr[row][frame], cut.attr[row - 1][frame]);

    // A lone lead byte followed by a space is not valid UTF-8 and is expected to show as a
    // question mark.
    EXPECT_GE(screens[2].RowWith("Broken ? byte"), 0);
}

TEST(SetupMenu, AnEmptyDeviceListStillLetsTheRestBeChosen) {
    Machine m;
    // With no devices, Right and Left on the first row change nothing. Down then Right moves the
    // rate from the default 44100 Hz to 22050 Hz.
    Script(m, {kRight, kLeft, kDown, kRight, kEnter});
    Settings s;
    s.device = 3;
    ASSERT_TRUE(RunSetupMenu({}, s));
    EXPECT_EQ(s.device, 3);  // nothing was offered, so nothing was chosen
    EXPECT_EQ(s.rate, 22050);
}

}  // namespace
