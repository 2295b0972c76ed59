/*
 * Tests display routines on a fresh DisplayMachine per test, which resets display state when built
 * and destroyed. The routines covered are brightness shifting, palette upload, fade-out, 640- and
 * 320-wide presentation in banked and linear modes, and frame buffer allocation. Results are read
 * back from the virtual host's captures and clock and from the emulated DAC and video memory.
 */
#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "display/display_machine.h"

using Machine = testing_support::DisplayMachine;

namespace {

// Entry i gets i % 64, keeping every value in the 6-bit DAC range; entry 70 holds 6.
display::Palette Ramp() {
    display::Palette p;
    for (size_t i = 0; i < p.size(); ++i) p[i] = uint8_t(i % 64);
    return p;
}

// Zero components stay zero at any offset, and non-zero ones are shifted and clamped to 0..63.
// With -6, 1 becomes 0 (not -5), 60 becomes 54 and 63 becomes 57; with 63, the value 1 becomes 63.
TEST(ShiftBrightness, ClampsNonZeroComponentsAndKeepsZeros) {
    display::Palette src{};
    src[0] = 0;
    src[1] = 1;
    src[2] = 60;
    src[3] = 2;
    src[4] = 63;
    struct Case {
        int32_t offset;
        uint8_t expected[5];
    } cases[] = {
        {0, {0, 1, 60, 2, 63}},
        {63, {0, 63, 63, 63, 63}},
        {-63, {0, 0, 0, 0, 0}},
        {10, {0, 11, 63, 12, 63}},
        {-6, {0, 0, 54, 0, 57}},
        {5, {0, 6, 63, 7, 63}},
    };
    for (const Case& c : cases) {
        display::Palette dst;
        // Filling with 99 shows every byte is written: byte 767, zero in the source, must come out
        // 0.
        dst.fill(99);
        display::ShiftBrightness(src, c.offset, dst);
        for (int i = 0; i < 5; ++i) EXPECT_EQ(dst[i], c.expected[i]) << "offset " << c.offset << " byte " << i;
        EXPECT_EQ(dst[767], 0);
    }
}

TEST(UploadPalette, LoadsAllEntriesThroughTheDacPorts) {
    Machine m;
    display::SetLowResMode();
    const display::Palette p = Ramp();
    display::UploadPalette(p);
    EXPECT_EQ(pc::Dac(), p);
    EXPECT_EQ(m.host.Captures().back().kind, host::PresentKind::Palette);
}

// Each of the 64 steps lowers non-zero entries by one: 63 reads 62 after the first upload, and 30
// reaches 0 at upload 29. All is black by upload 62, and the whole fade costs 64 × 6 ms of virtual
// time. The caller's palette is not modified.
TEST(FadeOut, SixtyFourStepsToBlackLeavingTheSourceAlone) {
    Machine m;
    display::SetLowResMode();
    display::Palette p{};
    p[0] = 63;
    p[1] = 1;
    p[5] = 30;
    const display::Palette original = p;
    std::vector<display::Palette> uploads;
    m.host.onPicture = [&](const host::Picture& pic, host::PresentKind kind, uint64_t) {
        if (kind == host::PresentKind::Palette) uploads.push_back(pic.dac);
    };
    const uint64_t start = m.host.Now();
    display::FadeOut(p, 6);
    EXPECT_EQ(p, original);
    ASSERT_EQ(uploads.size(), 64u);
    EXPECT_EQ(uploads[0][0], 62);
    EXPECT_EQ(uploads[0][1], 0);
    EXPECT_EQ(uploads[29][5], 0);
    EXPECT_EQ(uploads[28][5], 1);
    EXPECT_EQ(uploads[61][0], 1);
    EXPECT_EQ(uploads[62], display::Palette{});  // black at the 63rd step
    EXPECT_EQ(uploads[63], display::Palette{});
    EXPECT_EQ(m.host.Now() - start, 64 * 6 * host::VirtualHost::kUnitsPerMs);
}

// The step count and delay do not depend on content: an all-black palette still uploads 64 times
// and waits 384 ms.
TEST(FadeOut, AllZeroPaletteStillUploadsAndWaits64Times) {
    Machine m;
    int uploads = 0;
    m.host.onPicture = [&](const host::Picture&, host::PresentKind kind, uint64_t) {
        uploads += kind == host::PresentKind::Palette;
    };
    const uint64_t start = m.host.Now();
    display::FadeOut(display::Palette{}, 6);
    EXPECT_EQ(uploads, 64);
    EXPECT_EQ(m.host.Now() - start, 384 * host::VirtualHost::kUnitsPerMs);
}

// i*7 alone would repeat every 256 bytes. The i/251 term breaks that period and i>>16 changes per
// 64 KiB, so bytes copied to the wrong offset or window would not match.
std::vector<uint8_t> Pattern(size_t n) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = uint8_t((i * 7 + i / 251) ^ (i >> 16));
    return v;
}

// A VBE 1.2 card with LinearMode off forces banked output. 307200 bytes span 64 KiB windows 0 to
// 4, hence five moves. The 0xEE fill exposes stray writes, and the checks straddle the first
// window boundary and hit the last byte.
TEST(PresentFrame640, BankedWritesEveryScreenByteOnceThroughFiveWindowMoves) {
    Machine m(pc::Vbe12Card());
    display::LinearMode = false;
    ASSERT_TRUE(display::SetHiResMode());
    uint8_t* vram = pc::VideoMemory();
    std::fill(vram, vram + pc::kVideoMemorySize, 0xEE);
    pc::WindowMoves().clear();
    const std::vector<uint8_t> frame = Pattern(display::kFrame640Bytes);
    display::PresentFrame640(frame.data());
    EXPECT_EQ(pc::WindowMoves(), (std::vector<uint16_t>{0, 1, 2, 3, 4}));
    EXPECT_TRUE(std::equal(frame.begin(), frame.end(), vram));
    EXPECT_EQ(vram[65535], frame[65535]);
    EXPECT_EQ(vram[65536], frame[65536]);
    EXPECT_EQ(vram[307199], frame[307199]);
    // Nothing outside: the rest of window position 4 and everything after it.
    for (size_t i = display::kFrame640Bytes; i < 5 * 65536 + 65536; ++i) ASSERT_EQ(vram[i], 0xEE) << i;
    EXPECT_EQ(m.host.LastPicture().pixels, frame);
}

// The inner scope destroys the banked machine, resetting display state, before the linear one is
// built. On a linear screen the direct pointer is video memory itself.
TEST(PresentFrame640Direct, OnlyALinearScreenTakesRowsDirectlyAndThePresentCostsAFrame) {
    {
        Machine m(pc::Vbe12Card());
        display::LinearMode = false;
        ASSERT_TRUE(display::SetHiResMode());
        EXPECT_EQ(display::DirectScreen640(), nullptr);
    }
    Machine m;
    ASSERT_TRUE(display::SetHiResMode());
    uint8_t* screen = display::DirectScreen640();
    ASSERT_EQ(screen, pc::VideoMemory());
    const std::vector<uint8_t> frame = Pattern(display::kFrame640Bytes);
    std::copy(frame.begin(), frame.end(), screen);
    const uint64_t before = m.host.Now();
    display::PresentFrame640Direct();
    EXPECT_EQ(m.host.Now() - before, host::VirtualHost::kFramePeriod70Hz);
    EXPECT_EQ(m.host.Captures().back().kind, host::PresentKind::Frame);
    EXPECT_EQ(m.host.LastPicture().pixels, frame);
}

// Linear output needs no window moves and must stop exactly at byte 307200.
TEST(PresentFrame640, LinearWritesExactly307200Bytes) {
    Machine m;
    ASSERT_TRUE(display::SetHiResMode());
    uint8_t* vram = pc::VideoMemory();
    std::fill(vram, vram + pc::kVideoMemorySize, 0xEE);
    const std::vector<uint8_t> frame = Pattern(display::kFrame640Bytes);
    const uint64_t before = m.host.Now();
    display::PresentFrame640(frame.data());
    EXPECT_TRUE(std::equal(frame.begin(), frame.end(), vram));
    EXPECT_EQ(vram[display::kFrame640Bytes], 0xEE);
    EXPECT_TRUE(pc::WindowMoves().empty());
    // A presented frame costs one frame period of virtual time.
    EXPECT_EQ(m.host.Now() - before, host::VirtualHost::kFramePeriod70Hz);
    EXPECT_EQ(m.host.LastPicture().width, 640);
    EXPECT_EQ(m.host.LastPicture().pixels, frame);
}

// With no palette uploaded, the 320-wide picture carries the default VGA palette and is marked for
// 4:3 stretching.
TEST(Screen320, PresentAndClearCoverTheModeThirteenScreen) {
    Machine m;
    display::SetLowResMode();
    const std::vector<uint8_t> frame = Pattern(display::kFrame320Bytes);
    display::PresentFrame320(frame.data());
    const host::Picture& shown = m.host.LastPicture();
    EXPECT_EQ(shown.width, 320);
    EXPECT_TRUE(shown.stretchTo4x3);
    EXPECT_EQ(shown.pixels, frame);
    EXPECT_EQ(shown.dac, pc::DefaultVgaPalette());
    display::ClearScreen320();
    EXPECT_EQ(m.host.LastPicture().pixels, std::vector<uint8_t>(display::kFrame320Bytes, 0));
}

// block is what release frees and draw is only where drawing goes, so swapping draw pointers
// leaves ownership by name intact. Release nulls block, making a second release a no-op.
// Allocations carry zeroed tail bytes up to 16 past the frame.
TEST(Frames, ReleaseGivesBackTheBlockAllocatedUnderThatName) {
    Machine m;
    ASSERT_TRUE(display::AllocFrame320(display::WorkBuffer));
    ASSERT_TRUE(display::AllocFrame320(display::SpareBuffer));
    const uint8_t* work = display::WorkBuffer.block;
    uint8_t* spare = display::SpareBuffer.block;
    // Tails are zero, so the two bytes behind a 320x200 picture read as 0.
    EXPECT_EQ(work[64000], 0);
    EXPECT_EQ(work[64001], 0);
    EXPECT_EQ(work[64015], 0);
    std::swap(display::WorkBuffer.draw, display::SpareBuffer.draw);
    EXPECT_EQ(display::WorkBuffer.draw, spare);
    display::ReleaseFrame(display::WorkBuffer);
    EXPECT_EQ(display::WorkBuffer.block, nullptr);
    EXPECT_EQ(display::SpareBuffer.block, spare);  // still held: ASan would see a double release
    display::ReleaseFrame(display::SpareBuffer);
    display::ReleaseFrame(display::SpareBuffer);  // released twice: the second does nothing
    EXPECT_EQ(display::SpareBuffer.block, nullptr);
    ASSERT_TRUE(display::AllocFrame640(display::WorkBuffer));
    EXPECT_EQ(display::WorkBuffer.draw, display::WorkBuffer.block);
    EXPECT_EQ(display::WorkBuffer.block[display::kFrame640Bytes + 15], 0);
}

}  // namespace
