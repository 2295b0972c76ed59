/*
 * Exercises display::ProbeVbe, SetVbeMode and SetHiResMode against the simulated PC of
 * testing_support::DisplayMachine. Each test first constructs a Machine around a card from
 * pc::Vbe20Card, Vbe12Card or NoVbeCard, and can inject failures through pc::Faults(). The probe
 * tests check three things: where the returned info block places its mode list and strings inside
 * its own area, the OEM rule that lowers the reported version, and that DOS memory is handed back.
 * The mode tests check which listed mode wins and what pc::Video() holds afterwards.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "display/display_machine.h"

using Machine = testing_support::DisplayMachine;

namespace {

// Starts from the 2.0 card and overrides only the version and OEM string, so each case differs
// from the default in just those two fields.
pc::VbeCard CardWith(uint16_t version, std::string oem) {
    pc::VbeCard card = pc::Vbe20Card();
    card.version = version;
    card.oem = std::move(oem);
    return card;
}

TEST(ProbeVbe, Vbe20CopiesStringsAndModeListIntoItsOwnArea) {
    Machine m;
    const display::VbeInfoBlock* info = display::ProbeVbe();
    ASSERT_NE(info, nullptr);
    // Unary + turns each info field into a temporary value, so the assertion compares a copy
    // instead of binding a reference to the field itself.
    EXPECT_EQ(+info->version, 0x0200);
    EXPECT_STREQ(display::VbeString(info->oemString), "Kestrel Virtual VGA");
    EXPECT_STREQ(display::VbeString(info->oemVendorName), "The kestrel port");
    EXPECT_STREQ(display::VbeString(info->oemProductRev), "1.0");
    // Mode list first, from the start of the area, then the strings one after another.
    EXPECT_EQ(+info->videoModes, 0u);
    // The terminator sits at index 4, so the default card lists four modes: 4 entries plus the
    // terminator make 10 bytes, which is why the OEM string begins at offset 10.
    EXPECT_EQ(display::VbeModeAt(info->videoModes, 1), 0x101);
    EXPECT_EQ(display::VbeModeAt(info->videoModes, 4), 0xFFFF);
    EXPECT_EQ(+info->oemString, 10u);
    // The real-mode block was given back.
    uint16_t seg1, sel1, seg2, sel2;
    // Both calls ask for 0x20 paragraphs; the second landing exactly 0x20 segments above the first
    // shows the allocator handing out adjacent blocks.
    ASSERT_TRUE(pc::DpmiAllocDos(0x20, seg1, sel1));
    ASSERT_TRUE(pc::DpmiAllocDos(0x20, seg2, sel2));
    EXPECT_EQ(seg2, seg1 + 0x20);
}

TEST(ProbeVbe, Vbe12PointsAllThreeVendorStringsAtOneEmptyString) {
    Machine m(pc::Vbe12Card());
    const display::VbeInfoBlock* info = display::ProbeVbe();
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(+info->version, 0x0102);
    // A 1.2 card leaves all three vendor fields sharing one offset, which is checked twice here.
    EXPECT_EQ(+info->oemVendorName, +info->oemProductName);
    EXPECT_EQ(+info->oemVendorName, +info->oemProductRev);
    EXPECT_STREQ(display::VbeString(info->oemVendorName), "");
    EXPECT_EQ(+info->oemVendorName, info->oemString + 20);  // right behind "Kestrel Virtual VGA\0"
}

// Only a version above 0x0200 combined with an OEM string starting with upper-case "VORTEX" is
// reported as 0x0102; an exact 2.0 or an already lower version is left alone.
TEST(ProbeVbe, OemRuleLowersOnlyNewerVortexBoards) {
    struct Case {
        uint16_t version;
        const char* oem;
        uint16_t expected;
    } cases[] = {
        {0x0300, "VORTEX VBE", 0x0102},
        {0x0300, "VORTEX", 0x0102},
        {0x0201, "VORTEXxyz", 0x0102},
        {0x0300, "Vortex VBE", 0x0300},      // other case
        {0x0200, "VORTEX VBE", 0x0200},      // exactly 2.0 is never lowered
        {0x0300, "The VORTEX", 0x0300},      // only at the start
        {0x0102, "VORTEX", 0x0102},
    };
    for (const Case& c : cases) {
        // The Machine lives inside the loop body, so every case probes a freshly built card.
        Machine m(CardWith(c.version, c.oem));
        const display::VbeInfoBlock* info = display::ProbeVbe();
        ASSERT_NE(info, nullptr) << c.oem;
        EXPECT_EQ(+info->version, c.expected) << c.oem << " " << std::hex << c.version;
    }
}

TEST(ProbeVbe, FailsWithoutVesaBiosOrWhenDpmiFails) {
    {
        Machine m(pc::NoVbeCard());
        EXPECT_EQ(display::ProbeVbe(), nullptr);
    }
    {
        Machine m;
        // The fault is set after the Machine is built, so it hits the probe's own DOS allocation.
        pc::Faults().allocFails = true;
        EXPECT_EQ(display::ProbeVbe(), nullptr);
    }
    {
        Machine m;
        pc::Faults().realModeIntFails = true;
        EXPECT_EQ(display::ProbeVbe(), nullptr);
        // Cleared again so the allocation below runs without the fault.
        pc::Faults().realModeIntFails = false;
        // The block of the failed probe was released: the next one gets the same memory.
        uint16_t seg, sel;
        ASSERT_TRUE(pc::DpmiAllocDos(0x20, seg, sel));
        EXPECT_EQ(seg, 0x1000);
    }
}

TEST(ProbeVbe, StringsMustLeaveOneByteOfTheAreaFree) {
    // n modes take 2n + 2 bytes with the terminator, the OEM string its length
    // + 1, and the three empty vendor strings of a 2.0 card 3 bytes.
    auto probeWith = [](size_t modes, const char* oem) {
        pc::VbeCard card = CardWith(0x0200, oem);
        // Emptying the three vendor strings makes each cost one byte, as the size formula assumes.
        card.vendor = card.product = card.revision = "";
        card.modes.assign(modes, pc::VbeModeEntry{0x101, 640, 480, 8});
        Machine m(card);
        const bool ok = display::ProbeVbe() != nullptr;
        if (ok) {
            // The revision is the last string placed, so reading it back empty shows the whole
            // layout was written.
            EXPECT_STREQ(display::VbeString(display::VbeInfo.oemProductRev), "");
        }
        return ok;
    };
    // 2 × 508 + 2 = 1018 bytes of modes, plus 2 for "X" and 3 for the empty strings, gives 1023,
    // which still fits.
    EXPECT_TRUE(probeWith(508, "X"));    // 1023 bytes
    // One more OEM character makes 1018 + 3 + 3 = 1024, the whole area, and the probe refuses it.
    EXPECT_FALSE(probeWith(508, "XY"));  // 1024 bytes
    EXPECT_FALSE(probeWith(600, "X"));   // 1202 bytes of mode list alone
}

TEST(SetVbeMode, FirstMatchingModeInListOrderIsSetWithTheLinearBuffer) {
    pc::VbeCard card = pc::Vbe20Card();
    // 0x100 is 640×400 and is skipped; 0x120 is the first 640×480×8 entry, so it wins over 0x101
    // further down.
    card.modes = {{0x100, 640, 400, 8}, {0x120, 640, 480, 8}, {0x101, 640, 480, 8}};
    Machine m(card);
    const display::VideoMode* mode = display::SetVbeMode(640, 480, 8);
    ASSERT_NE(mode, nullptr);
    EXPECT_EQ(mode->mode, 0x120u);
    EXPECT_EQ(mode->width, 640u);
    EXPECT_EQ(mode->height, 480u);
    EXPECT_EQ(mode->bitsPerPixel, 8u);
    EXPECT_EQ(mode->bytesPerPixel, 1u);
    EXPECT_EQ(mode->frameBuffer, pc::VideoMemory());
    EXPECT_EQ(pc::Video().mode, 0x120);
    EXPECT_TRUE(pc::Video().linear);
    // At 8 bpp one byte per pixel gives a scanline of 640 × 1 = 640 bytes.
    EXPECT_EQ(pc::Video().scanlineBytes, 640u);
}

TEST(SetVbeMode, FailingModeInformationEndsTheWalk) {
    pc::VbeCard card = pc::Vbe20Card();
    // The first entry's info query fails, so the walk stops before reaching 0x101 even though that
    // mode matches.
    card.modes = {{0x100, 640, 400, 8, /*infoFails=*/true}, {0x101, 640, 480, 8}};
    Machine m(card);
    EXPECT_EQ(display::SetVbeMode(640, 480, 8), nullptr);
    // No mode was set, so the machine is still out of graphics.
    EXPECT_FALSE(pc::Video().graphics);
}

TEST(SetVbeMode, FailsWhenNoModeMatchesOrTheBiosRefuses) {
    {
        pc::VbeCard card = pc::Vbe20Card();
        // 0x111 is 640×480 but 16 bpp, so nothing matches 8 bpp.
        card.modes = {{0x100, 640, 400, 8}, {0x111, 640, 480, 16}};
        Machine m(card);
        EXPECT_EQ(display::SetVbeMode(640, 480, 8), nullptr);
    }
    {
        // A 1.2 BIOS refuses the linear-buffer bit.
        Machine m(pc::Vbe12Card());
        EXPECT_EQ(display::SetVbeMode(640, 480, 8), nullptr);
    }
    {
        Machine m;
        // Makes mapping of the frame buffer fail after a mode has been found.
        pc::Faults().mapFails = true;
        EXPECT_EQ(display::SetVbeMode(640, 480, 8), nullptr);
    }
}

TEST(SetVbeMode, SecondCallReturnsNothingWithoutTouchingTheDisplay) {
    Machine m;
    ASSERT_NE(display::SetVbeMode(640, 480, 8), nullptr);
    display::SetTextMode();
    // The capture count taken here shows, after the second call, that nothing new was presented.
    const size_t presents = m.host.Captures().size();
    EXPECT_EQ(display::SetVbeMode(640, 480, 8), nullptr);
    EXPECT_FALSE(pc::Video().graphics);
    EXPECT_EQ(m.host.Captures().size(), presents);
}

TEST(SetHiResMode, LinearSetsTheScreenPointerAndBankedSetsMode101) {
    {
        Machine m;
        ASSERT_TRUE(display::SetHiResMode());
        EXPECT_EQ(display::LinearScreen, pc::VideoMemory());
        EXPECT_EQ(pc::Video().width, 640);
    }
    {
        Machine m(pc::Vbe12Card());
        // Turning LinearMode off selects the banked path, which the 1.2 card accepts even though
        // it refuses the linear bit.
        display::LinearMode = false;
        ASSERT_TRUE(display::SetHiResMode());
        EXPECT_EQ(pc::Video().mode, 0x101);
        EXPECT_FALSE(pc::Video().linear);
        EXPECT_EQ(display::LinearScreen, nullptr);
    }
    {
        pc::VbeCard card = pc::Vbe20Card();
        card.modes = {{0x100, 640, 400, 8}};
        Machine m(card);
        EXPECT_FALSE(display::SetHiResMode());
        // With only a 640×400 mode listed, the failure is reported on stdout.
        EXPECT_EQ(m.host.Stdout(), "Could not set 640x480 8bpp mode\n");
    }
}

}  // namespace
