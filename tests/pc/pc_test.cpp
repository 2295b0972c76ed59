/*
 * Exercises the emulated PC layer, building a fresh Machine in each test and reading state back
 * through pc:: accessors such as Phys, Video and Dac. The tests cover DPMI memory, interrupts and
 * mapping; the VESA and VGA video BIOS; the DAC ports and default palette; the console and its
 * host stdout/stderr mirror; the virtual clock; the scripted keyboard; and the quit handler. The
 * final test checks that a string teletyped in one call leaves the same screen and cursor as the
 * same bytes sent one at a time.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "support/machine.h"

using testing_support::Machine;
using testing_support::SetBiosMode;

namespace {

// Each text cell is two bytes, character then attribute, so the character of (row, col) sits at
// (row*80+col)*2. Trailing spaces are trimmed so that a blank row compares equal to "".
std::string TextRow(int row) {
    std::string s;
    for (int col = 0; col < 80; ++col) s += char(pc::Phys(pc::kTextScreen)[(row * 80 + col) * 2]);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

// Sizes are 16-byte paragraphs: two 0x20-paragraph blocks lie back to back, so B starts 0x20
// segments after A. Once A is freed, the test expects the smaller 0x10 block to land in its hole.
TEST(Dpmi, DosBlocksAreHandedOutAndTakenBackBySelector) {
    Machine m;
    uint16_t segA, selA, segB, selB, segC, selC;
    ASSERT_TRUE(pc::DpmiAllocDos(0x20, segA, selA));
    ASSERT_TRUE(pc::DpmiAllocDos(0x20, segB, selB));
    EXPECT_EQ(segB, segA + 0x20);
    EXPECT_NE(selA, selB);
    ASSERT_TRUE(pc::DpmiFreeDos(selA));
    EXPECT_FALSE(pc::DpmiFreeDos(selA));  // already free
    ASSERT_TRUE(pc::DpmiAllocDos(0x10, segC, selC));
    EXPECT_EQ(segC, segA);  // the hole is reused
    uint16_t seg, sel;
    EXPECT_FALSE(pc::DpmiAllocDos(0x9000, seg, sel));  // more than conventional memory holds
    EXPECT_FALSE(pc::DpmiAllocDos(0, seg, sel));
}

// Only INT 10h is passed through to real mode: AX 0x0013 selects mode 13h, which Video().mode then
// reports, while INT 21h is refused.
TEST(Dpmi, RealModeInterruptRunsTheVideoBiosAndRefusesOthers) {
    Machine m;
    pc::RealModeRegs regs{};
    regs.eax = 0x0013;
    ASSERT_TRUE(pc::DpmiRealModeInt(0x10, regs));
    EXPECT_EQ(pc::Video().mode, 0x13);
    EXPECT_FALSE(pc::DpmiRealModeInt(0x21, regs));
}

// The second argument acts as a limit, the last offset: 0x3FFFFF covers exactly the 4 MB frame
// buffer at 0xE0000000, and 0x400000 reaches one byte past it. A VBE 1.2 card refuses even a small
// mapping.
TEST(Dpmi, PhysicalMappingReachesOnlyTheFrameBuffer) {
    Machine m;
    uint8_t* p = nullptr;
    ASSERT_TRUE(pc::DpmiMapPhysical(0xE0000000u, 0x003FFFFF, p));
    EXPECT_EQ(p, pc::VideoMemory());
    EXPECT_FALSE(pc::DpmiMapPhysical(0xE0000000u, 0x00400000, p));  // one byte too many
    EXPECT_FALSE(pc::DpmiMapPhysical(0xD0000000u, 0x1000, p));
    Machine old(pc::Vbe12Card());
    EXPECT_FALSE(pc::DpmiMapPhysical(0xE0000000u, 0x1000, p));
}

// AX 0x004F means that the VBE call is supported and succeeded. With 64 KB banks, bank 3 puts
// window offset 5 at 3*65536+5. Bank 64 would start at 4 MB, so it fails with AH=01 and bank 3
// stays selected.
TEST(VideoWindow, FollowsTheBankInBankedModes) {
    Machine m(pc::Vbe12Card());
    pc::Regs regs;
    regs.eax = 0x4F02;
    regs.ebx = 0x0101;
    pc::Int10(regs);
    ASSERT_EQ(regs.ax(), 0x004F);
    EXPECT_EQ(pc::Phys(pc::kVideoWindow), pc::VideoMemory());
    regs = {};
    regs.eax = 0x4F05;
    regs.edx = 3;
    pc::Int10(regs);
    EXPECT_EQ(regs.ax(), 0x004F);
    EXPECT_EQ(pc::Phys(pc::kVideoWindow + 5), pc::VideoMemory() + 3 * 65536 + 5);
    regs = {};
    regs.eax = 0x4F05;
    regs.edx = 64;  // past the 4 MB of the card
    pc::Int10(regs);
    EXPECT_EQ(regs.ax(), 0x014F);
    EXPECT_EQ(pc::Video().bank, 3u);
}

// With no VESA BIOS, function 4F00h leaves AX unchanged rather than returning 0x004F.
TEST(VideoBios, NoVesaBiosLeavesTheCallUnanswered) {
    Machine m(pc::NoVbeCard());
    pc::Regs regs;
    regs.eax = 0x4F00;
    pc::Int10(regs);
    EXPECT_EQ(regs.ax(), 0x4F00);
}

// ES 0x2000 is read back at Phys(0x20000), the segment times 16. The fields are little-endian:
// width at 0x12, height at 0x14, bits per pixel at 0x19 and the physical base at 0x28.
TEST(VideoBios, ModeInformationDescribesTheMode) {
    Machine m;
    uint8_t* block = pc::Phys(0x20000);
    pc::Regs regs;
    regs.eax = 0x4F01;
    regs.ecx = 0x101;
    regs.es = 0x2000;
    pc::Int10(regs);
    ASSERT_EQ(regs.ax(), 0x004F);
    EXPECT_EQ(block[0x12] | block[0x13] << 8, 640);
    EXPECT_EQ(block[0x14] | block[0x15] << 8, 480);
    EXPECT_EQ(block[0x19], 8);
    uint32_t phys;
    std::memcpy(&phys, block + 0x28, 4);
    EXPECT_EQ(phys, 0xE0000000u);
    EXPECT_TRUE(block[0] & 0x80);  // linear frame buffer available
}

// Index 255 takes R=1, G=2, B=3 at bytes 765..767, and the third byte moves the index to 256,
// which wraps to 0. There 0xFF keeps six bits (63). Port 0x3C7 sets the read index, so the first
// read returns entry 255's red.
TEST(Dac, IndexAdvancesAfterEveryThirdByteAndKeepsSixBits) {
    Machine m;
    pc::OutB(0x3C8, 255);
    const uint8_t bytes[] = {1, 2, 3, 0xFF, 5, 6};
    pc::OutSB(0x3C9, bytes, 6);
    EXPECT_EQ(pc::Dac()[765], 1);
    EXPECT_EQ(pc::Dac()[767], 3);
    EXPECT_EQ(pc::Dac()[0], 63);  // the index wrapped to 0; 0xFF kept as six bits
    EXPECT_EQ(pc::Dac()[2], 6);
    pc::OutB(0x3C7, 255);
    EXPECT_EQ(pc::InB(0x3C9), 1);
}

// The values are six-bit DAC levels (0–63), so 42 and 21 are two thirds and one third of full.
// Entry 6 is brown (42,21,0) rather than the 42,42,0 its neighbours would suggest.
TEST(DefaultPalette, StandardVgaColours) {
    const auto& p = pc::DefaultVgaPalette();
    auto rgb = [&p](int i) { return std::array<int, 3>{p[i * 3], p[i * 3 + 1], p[i * 3 + 2]}; };
    EXPECT_EQ(rgb(6), (std::array<int, 3>{42, 21, 0}));
    EXPECT_EQ(rgb(7), (std::array<int, 3>{42, 42, 42}));
    EXPECT_EQ(rgb(15), (std::array<int, 3>{63, 63, 63}));
    EXPECT_EQ(rgb(31), (std::array<int, 3>{63, 63, 63}));
    EXPECT_EQ(rgb(32), (std::array<int, 3>{0, 0, 63}));
    EXPECT_EQ(rgb(40), (std::array<int, 3>{63, 0, 0}));
    EXPECT_EQ(rgb(44), (std::array<int, 3>{63, 63, 0}));
    EXPECT_EQ(rgb(104), (std::array<int, 3>{0, 0, 28}));
    EXPECT_EQ(rgb(247), (std::array<int, 3>{11, 12, 16}));
    EXPECT_EQ(rgb(248), (std::array<int, 3>{0, 0, 0}));
}

// The prompt fills row 0, so output starts on row 1. The screen gets the raw byte 0xE1, while
// stdout gets its code page 437 UTF-8 form ß. On screen, tab moves to column 8 and backspace lets
// c overwrite b, but stdout keeps the control bytes. Attribute 0x07 is light grey on black.
TEST(Console, TextModeTeletypeAndUtf8Mirror) {
    Machine m;
    EXPECT_EQ(TextRow(0), "C:\\KESTREL>kestrel");
    pc::Print("Intro %s\n", "v1.2\xE1");
    pc::ConsoleWrite("err\n", true);
    pc::ConsoleWrite("a\tb\bc");
    EXPECT_EQ(TextRow(1), "Intro v1.2\xE1");
    EXPECT_EQ(TextRow(2), "err");
    EXPECT_EQ(TextRow(3), "a       c");
    EXPECT_EQ(m.host.Stdout(), "Intro v1.2ß\na\tb\bc");
    EXPECT_EQ(m.host.Stderr(), "err\n");
    EXPECT_EQ(m.host.Captures().back().kind, host::PresentKind::Text);
    const uint8_t* cell = pc::Phys(pc::kTextScreen) + (1 * 80) * 2;
    EXPECT_EQ(cell[1], 0x07);
}

TEST(Console, ScrollsAtTheBottomOfTheScreen) {
    Machine m;
    for (int i = 0; i < 30; ++i) pc::Print("line %d\n", i);
    EXPECT_EQ(TextRow(0), "line 6");
    EXPECT_EQ(TextRow(23), "line 29");
    EXPECT_EQ(TextRow(24), "");
    EXPECT_EQ(pc::Phys(pc::kTextScreen)[24 * 160 + 1], 0x07);
}

// Mode 13h stores one byte per pixel, 320 bytes per row. Pixel 8 of row 0 and the first pixel of
// row 8 stay 0, so the glyph fills exactly 8x8.
TEST(Console, GraphicsModeDrawsGlyphsInColourSevenOnTheScreen) {
    Machine m;
    pc::Regs regs;
    regs.eax = 0x0013;
    pc::Int10(regs);
    pc::Print("\xDB");  // full block: every pixel of the 8x8 cell
    const uint8_t* vram = pc::VideoMemory();
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) ASSERT_EQ(vram[y * 320 + x], 7) << x << "," << y;
    EXPECT_EQ(vram[8], 0);
    EXPECT_EQ(vram[8 * 320], 0);
    EXPECT_EQ(m.host.Stdout(), "█");
}

// 80x25 cells of 9x16 dots give 720x400 palette indices, with colours from the DAC (index 7 → 42).
// The block's ninth dot copies its eighth, joining cells 0 and 1 (pixels 8, 9, 17). The space at
// cell 2 and 'A' at cell 3 (x 35) leave that dot as background.
TEST(TextSnapshot, RendersCellsThroughTheFontAndTheDac) {
    Machine m;
    testing_support::SetBiosMode(0x0003);
    pc::Print("\xDB\xDB A");
    host::Picture pic;
    pc::Snapshot(pic);
    EXPECT_EQ(pic.width, 720);
    EXPECT_EQ(pic.height, 400);
    EXPECT_TRUE(pic.textMode);
    EXPECT_EQ(pic.pixels[0], 7);    // light grey block at the top left
    EXPECT_EQ(pic.pixels[8], 7);    // a line-drawing block runs on into the ninth dot
    EXPECT_EQ(pic.pixels[9], 7);    // and joins the next
    EXPECT_EQ(pic.pixels[17], 7);
    EXPECT_EQ(pic.pixels[26], 0);   // a space is background through its ninth dot
    for (int y = 0; y < 16; ++y) EXPECT_EQ(pic.pixels[y * 720 + 3 * 9 + 8], 0) << y;  // 'A' stops at eight
    EXPECT_EQ(pic.dac[7 * 3], 42);
}

// Delay counts thousandths, ten per clock count: 9 leaves the clock at 0, a total of 10 gives 1,
// and a total of 3000 gives 300.
TEST(Clock, HundredCountsASecondOfVirtualTime) {
    Machine m;
    EXPECT_EQ(pc::Clock(), 0u);
    pc::Delay(9);
    EXPECT_EQ(pc::Clock(), 0u);
    pc::Delay(1);
    EXPECT_EQ(pc::Clock(), 1u);
    pc::Delay(2990);
    EXPECT_EQ(pc::Clock(), 300u);
}

// INT 16h AH=10h blocks until the scripted key at 2 s, which advances virtual time, hence clock
// 200. KeyWaiting only peeks, so it stays true on a second call.
TEST(Keyboard, StatusLooksWithoutTakingAndReadWaitsForTheScript) {
    Machine m;
    m.host.AddKeyAtSeconds(2.0, 0x1C0D);
    EXPECT_FALSE(pc::KeyWaiting());
    pc::Regs regs;
    regs.eax = 0x1000;
    pc::Int16(regs);
    EXPECT_EQ(regs.ax(), 0x1C0D);
    EXPECT_EQ(pc::Clock(), 200u);  // waited until the key came
    m.host.AddKeyAtSeconds(2.5, 0x48E0);
    m.host.AdvanceTo(3 * host::VirtualHost::kUnitsPerSecond);
    EXPECT_TRUE(pc::KeyWaiting());
    EXPECT_TRUE(pc::KeyWaiting());
    regs.eax = 0x1000;
    pc::Int16(regs);
    EXPECT_EQ(regs.ax(), 0x48E0);  // grey Up keeps its E0h with the extended read
    EXPECT_FALSE(pc::KeyWaiting());
}

// Seventeen keys arrive at once and two are dropped, so the buffer keeps fifteen, which come back
// in order.
TEST(Keyboard, FullBufferDropsFurtherKeys) {
    Machine m;
    for (int i = 0; i < 17; ++i) m.host.AddKey(100, uint16_t(0x1E61 + i));
    m.host.AdvanceTo(100);
    EXPECT_EQ(m.host.DroppedKeys(), 2);
    EXPECT_EQ(pc::ReadKey(), 0x1E61);
    for (int i = 1; i < 15; ++i) EXPECT_EQ(pc::ReadKey(), 0x1E61 + i);
    EXPECT_FALSE(pc::KeyWaiting());
}

// The test expects pc::Exit to surface as a pc::ProgramExit carrying the code, 7 here.
void ThrowSeven() { pc::Exit(7); }

// With no scripted keys left, the host runs out of script and calls the quit handler, whose Exit
// unwinds out of ReadKey.
TEST(Quit, WaitWithNothingLeftToComeEndsThroughTheQuitHandler) {
    Machine m;
    pc::SetQuitHandler(&ThrowSeven);
    try {
        pc::ReadKey();
        FAIL() << "ReadKey returned";
    } catch (const pc::ProgramExit& e) {
        EXPECT_EQ(e.code, 7);
    }
    EXPECT_TRUE(m.host.RanOutOfScript());
    // While the handler runs, present points do not call it again.
    testing_support::SetBiosMode(0x0003);
}

}  // namespace

#include <random>

#include "pc/internal.h"

namespace {

// The console moves its lines once a write; byte by byte, the BIOS teletype
// moves them once a line. Screens, cursors and all must come out the same.
TEST(Teletype, AStringAtOnceLeavesTheScreenAsByteByByteWould) {
    // The fixed seed makes every run replay the same texts. The alphabet mixes CR, LF, tab,
    // backspace, bell and box glyphs. The first 20 rounds stay under 60 bytes, and later rounds
    // run up to 4000 bytes to force scrolling.
    std::mt19937 random(7);
    const char alphabet[] = "ab \t\r\n\n\n\b\a\xDB\xC4Z";
    for (uint16_t mode : {uint16_t(0x0003), uint16_t(0x0013)}) {
        for (int round = 0; round < 40; ++round) {
            std::string text;
            const int length = int(random() % (round < 20 ? 60 : 4000));
            // sizeof alphabet - 1 leaves out the terminating NUL.
            for (int i = 0; i < length; ++i) text += alphabet[random() % (sizeof alphabet - 1)];
            if (round % 7 == 0) text += std::string(100, 'x');  // a line longer than the screen

            std::vector<uint8_t> screens[2];
            int cursor[2][2];
            for (int way = 0; way < 2; ++way) {
                Machine m;
                testing_support::SetBiosMode(mode);
                pc::TeletypeString("start\r\n");
                if (way == 0) {
                    for (char c : text) pc::Teletype(uint8_t(c));
                } else {
                    pc::TeletypeString(text);
                }
                // Text mode is 80*25 cells of two bytes (4000), and mode 13h is 320*200 pixels
                // (64000), read through the video window.
                const uint8_t* from = mode == 0x0003 ? pc::Phys(pc::kTextScreen) : pc::Phys(pc::kVideoWindow);
                screens[way].assign(from, from + (mode == 0x0003 ? 4000 : 64000));
                pc::Regs regs;
                // INT 10h AH=03 returns the cursor row in DH and the column in DL.
                regs.eax = 0x0300;
                pc::Int10(regs);
                cursor[way][0] = int(regs.edx >> 8 & 0xFF);
                cursor[way][1] = int(regs.edx & 0xFF);
            }
            ASSERT_TRUE(screens[0] == screens[1]) << "mode " << mode << ", round " << round;
            ASSERT_EQ(cursor[0][0], cursor[1][0]) << "mode " << mode << ", round " << round;
            ASSERT_EQ(cursor[0][1], cursor[1][1]) << "mode " << mode << ", round " << round;
        }
    }
}

}  // namespace
