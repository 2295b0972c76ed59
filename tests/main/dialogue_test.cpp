#include <gtest/gtest.h>

#include <string>

#include "display/display.h"
#include "host/virtual/virtual_host.h"
#include "main/program.h"
#include "pc/pc.h"
#include "pc/video.h"

namespace {

constexpr const char* kBanner =
    "Kestrel'98 Invitation intro v1.2ß - 32bit\n"
    "Native port by the kestrel project: our own code, music and pictures\n";
constexpr const char* kKeysPrompt = "\n\nArrow keys and PGUP & PGDOWN scroll\nESC quits\n\nPress any key.\n";

struct ShowRun {
    host::VirtualHost host;
    int code = -1;
    void Go(const char* vbe) {
        setenv("KESTREL_VBE", vbe, 1);
        code = kestrel::RunShow(host);
        unsetenv("KESTREL_VBE");
    }
};

TEST(Dialogue, Vbe20AsksOnceAndTakesOneKey) {
    ShowRun run;
    run.host.AddKeyAtSeconds(1.5, 0x3920);
    run.host.AddKeyAtSeconds(1.6, 0x011B);  // Esc on the sound set-up screen
    run.Go("2.0");
    EXPECT_EQ(run.code, 1);
    EXPECT_EQ(run.host.Stdout(), std::string(kBanner) + "VBE2.0 found, using LFB!\n" + kKeysPrompt + "User exit!\n");
    EXPECT_TRUE(display::LinearMode);
    EXPECT_FALSE(run.host.RanOutOfScript());
    EXPECT_EQ(pc::Clock(), 160u);
    EXPECT_FALSE(pc::Video().graphics);  // the display never left text mode
}

TEST(Dialogue, Vbe12OneKeyAnswersBothPrompts) {
    ShowRun run;
    run.host.AddKeyAtSeconds(2.0, 0x1E61);
    run.host.AddKeyAtSeconds(3.0, 0x011B);
    run.Go("1.2");
    EXPECT_EQ(run.code, 1);
    EXPECT_EQ(run.host.Stdout(), std::string(kBanner) +
                                     "VESA bios extention 2.0 not found!\nUsing pageflipping mode\n"
                                     "PLEASE LOAD UNIVBE!\n\nPress a key." + kKeysPrompt + "User exit!\n");
    EXPECT_FALSE(display::LinearMode);
    EXPECT_FALSE(run.host.RanOutOfScript());
}

TEST(Dialogue, NoVesaBiosEndsAtOnce) {
    ShowRun run;
    run.Go("none");
    EXPECT_EQ(run.code, 1);
    EXPECT_EQ(run.host.Stdout(), std::string(kBanner) + "Can't find VESA bios extentions\n");
    EXPECT_FALSE(run.host.RanOutOfScript());
}

TEST(Dialogue, ScreenShowsWhatTheTerminalShows) {
    ShowRun run;  // no key: the run ends at the prompt as if the window were closed
    run.Go("2.0");
    // Text mode all along; the banner sits under the DOS prompt line.
    const host::Picture& last = run.host.LastPicture();
    EXPECT_TRUE(last.textMode);
    const uint8_t* text = pc::Phys(pc::kTextScreen);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(text + 160), 1), "K");
    EXPECT_EQ(text[160 + 2 * 32], 0xE1);  // the sharp s in "v1.2ß" is one code page 437 byte
}

TEST(Dialogue, ClosingTheWindowAtThePromptEndsWithCodeOne) {
    ShowRun run;  // no keys at all: the wait ends as if the window were closed
    run.Go("2.0");
    EXPECT_EQ(run.code, 1);
    EXPECT_TRUE(run.host.RanOutOfScript());
}

}  // namespace
