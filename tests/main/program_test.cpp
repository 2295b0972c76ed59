#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "display/display.h"
#include "host/virtual/virtual_host.h"
#include "main/program.h"
#include "pc/pc.h"
#include "pc/video.h"
#include "sound/music.h"
#include "s3m/s3m_writer.h"
#include "support/archive_writer.h"
#include "effects/effects.h"
#include "effects/invitation.h"

namespace fs = std::filesystem;
namespace ts = testing_support;

namespace {

constexpr uint16_t kSpace = 0x3920, kEnter = 0x1C0D, kEsc = 0x011B, kA = 0x1E61;
constexpr uint16_t kDown = 0x50E0, kPgDn = 0x51E0;

constexpr const char* kUpToLoading =
    "Kestrel'98 Invitation intro v1.2ß - 32bit\n"
    "Native port by the kestrel project: our own code, music and pictures\n"
    "VBE2.0 found, using LFB!\n"
    "\n\nArrow keys and PGUP & PGDOWN scroll\nESC quits\n\nPress any key.\n"
    "Initializing MIDAS Digital Audio System\n"
    "Loading music\n";

// Runs the program in a folder of its own, as from the folder of its files.
struct ProgramRun {
    host::VirtualHost host;
    fs::path dir;
    fs::path previous;
    int code = -1;
    ProgramRun() {
        host.SetHashFrames(false);  // these tests look at pictures, times and text, never at hashes
        dir = fs::temp_directory_path() / ("kestrel-run-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir);
        previous = fs::current_path();
        fs::current_path(dir);
    }
    ~ProgramRun() {
        fs::current_path(previous);
        fs::remove_all(dir);
    }
    void Module(const std::vector<uint8_t>& bytes) { ASSERT_TRUE(ts::WriteFile("kestrel.s3m", bytes)); }
    // The show's three files: banded pictures, a module of `positions`
    // orders and a text of `lines` lines.
    // A text of `lines` lines ending with a line end reads as lines + 1.
    void Files(int positions = 8, int lines = 29, bool invitation = true) {
        ASSERT_TRUE(ts::WriteFile("kestrel.dat", ts::DefaultArchive()));
        std::vector<uint8_t> orders;
        for (int i = 0; i < positions; ++i) orders.push_back(uint8_t(i));
        Module(ts::WriteS3m(ts::TestSong(orders, positions)));
        if (!invitation) return;
        std::string text;
        for (int i = 0; i < lines; ++i) text += "A A A\n";
        ASSERT_TRUE(ts::WriteFile("kestrel.inv", std::vector<uint8_t>(text.begin(), text.end())));
    }
    void AcceptPromptAndSetup() {
        host.AddKeyAtSeconds(0.5, kSpace);
        host.AddKeyAtSeconds(1.0, kEnter);
    }
    void Go() {
        unsetenv("KESTREL_VBE");
        code = kestrel::RunShow(host);
    }
};

TEST(Program, MissingOrDamagedModuleEndsWithTheSoundSystemsMessage) {
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;  // empty: no file
        const char* message;
    } cases[] = {
        {"missing", {}, "MIDAS error: Module file not found\n"},
        {"damaged", std::vector<uint8_t>(4000, 0x5A), "MIDAS error: Invalid or unsupported module file\n"},
    };
    for (const Case& c : cases) {
        ProgramRun run;
        if (!c.bytes.empty()) run.Module(c.bytes);
        run.AcceptPromptAndSetup();
        run.Go();
        EXPECT_EQ(run.code, 1) << c.what;
        EXPECT_EQ(run.host.Stdout(), std::string(kUpToLoading) + c.message) << c.what;
        EXPECT_FALSE(run.host.AudioOpen()) << c.what;
        EXPECT_EQ(sound::TickCount.load(), 0u) << c.what;
    }
}

TEST(Program, ReportsAndCreditsAfterAKeySkipsToTheInvitationAndEscEndsIt) {
    ProgramRun run;
    run.Files();
    run.AcceptPromptAndSetup();
    run.host.AddKeyAtSeconds(3.0, kA);    // skips the logos and the title
    run.host.AddKeyAtSeconds(6.0, kEsc);  // ends the invitation
    run.host.CaptureAudio(true);
    run.Go();
    EXPECT_EQ(run.code, 1);
    const std::string& out = run.host.Stdout();
    const std::string expected = std::string(kUpToLoading) +
                                 "Creating precalc tables\nReading font\nBuy yourself a real horse man!\n"
                                 "Kestrel'98 invitation intro v1.2ß - 32bit\n";
    ASSERT_EQ(out.substr(0, expected.size()), expected);
    EXPECT_NE(out.find("\n+ Sound:   "), std::string::npos);
    EXPECT_NE(out.find("\nFor more information:\n"), std::string::npos);
    EXPECT_EQ(out.find("nan"), std::string::npos);
    // Every credit line's name starts in the twelfth column.
    const size_t credits = out.find("Credits:\n") + 9;
    const size_t contact = out.find("\nFor more information:");
    size_t at = credits;
    for (int line = 0; line < 7; ++line) {
        const size_t end = out.find('\n', at);
        ASSERT_NE(end, std::string::npos);
        EXPECT_EQ(out[at + 10], ' ') << out.substr(at, end - at);
        EXPECT_NE(out[at + 11], ' ') << out.substr(at, end - at);
        at = end + 1;
    }
    EXPECT_EQ(at, contact);  // seven lines exactly, then the blank line

    // The invitation ran about three seconds at the virtual host's 70 frames a
    // second; the fade-out and the stop count as time and lower the rate.
    const size_t fpsAt = out.find("Frames per second: ");
    ASSERT_NE(fpsAt, std::string::npos);
    const double fps = std::stod(out.substr(fpsAt + 19));
    EXPECT_GT(fps, 55.0);
    EXPECT_LT(fps, 70.0);
    EXPECT_GT(effects::FrameCount, 150);

    EXPECT_FALSE(pc::Video().graphics);
    EXPECT_EQ(display::WorkBuffer.block, nullptr);
    EXPECT_EQ(display::SpareBuffer.block, nullptr);
    EXPECT_FALSE(run.host.AudioOpen());
    int peak = 0;
    for (int16_t sample : run.host.Audio()) peak = std::max(peak, std::abs(int(sample)));
    EXPECT_GT(peak, 1000);
}

TEST(Program, EscDuringTheTitleEndsAtOnceWithNoFrames) {
    ProgramRun run;
    run.Files();
    run.AcceptPromptAndSetup();
    // Five logos of 7.68 s from about 1 s on: the title pulses from about 39.5 s.
    run.host.AddKeyAtSeconds(41.0, kA);   // taken; the pulse goes on
    run.host.AddKeyAtSeconds(42.0, kEsc);
    int titleFrames = 0;
    run.host.onPicture = [&](const host::Picture& p, host::PresentKind kind, uint64_t) {
        titleFrames += kind == host::PresentKind::Frame && p.width == 640;
    };
    run.Go();
    EXPECT_EQ(run.code, 1);
    EXPECT_EQ(titleFrames, 1);  // the title goes to the screen once; the pulse only changes colours
    EXPECT_NE(run.host.Stdout().find("Frames per second: 0.000000!"), std::string::npos);
    EXPECT_NEAR(double(run.host.Now()) / host::VirtualHost::kUnitsPerSecond, 42.0, 0.1);
}

TEST(Program, MissingFilesOfTheShow) {
    {
        ProgramRun run;  // no archive: the font reader ends the program itself
        run.Module(ts::WriteS3m(ts::TestSong({0}, 1)));
        run.AcceptPromptAndSetup();
        run.Go();
        EXPECT_EQ(run.code, 1);
        EXPECT_EQ(run.host.Stdout().substr(run.host.Stdout().size() - 37), "Reading font\nCannot open fonttab.asc\n");
        EXPECT_FALSE(run.host.AudioOpen());
    }
    {
        ProgramRun run;  // no invitation text: ends in order, no message of its own
        run.Files(8, 29, false);
        run.AcceptPromptAndSetup();
        run.host.AddKeyAtSeconds(3.0, kA);
        run.Go();
        EXPECT_EQ(run.code, 1);
        EXPECT_NE(run.host.Stdout().find("Frames per second: 0.000000!"), std::string::npos);
        EXPECT_FALSE(pc::Video().graphics);
    }
}

TEST(Program, ClosingTheWindowWhileTheMusicPlaysEndsInOrder) {
    ProgramRun run;
    run.Files();
    run.AcceptPromptAndSetup();
    run.host.AddKeyAtSeconds(3.0, kA);
    run.host.SetIdleLimit(2 * host::VirtualHost::kUnitsPerSecond);
    run.host.KeepPictures(false);
    // Nothing more comes: the virtual host ends the run as a closed window would,
    // once the invitation has waited with no key for a while. The invitation
    // draws frames without waiting, so it is told to stop by time instead.
    run.host.onPicture = [&](const host::Picture&, host::PresentKind, uint64_t time) {
        if (time > 8 * host::VirtualHost::kUnitsPerSecond) run.host.Mailbox().RequestQuit();
    };
    run.Go();
    EXPECT_EQ(run.code, 1);
    EXPECT_NE(run.host.Stdout().find("Frames per second: "), std::string::npos);
    EXPECT_EQ(run.host.Stdout().find("Frames per second: 0.000000"), std::string::npos);
    EXPECT_FALSE(pc::Video().graphics);
    EXPECT_FALSE(run.host.AudioOpen());
}

TEST(Program, FramesPerSecondArithmetic) {
    struct Case {
        int64_t frames;
        uint32_t hundredths;
        float expected;
    } cases[] = {
        {0, 0, 0.0f}, {5, 0, 0.0f}, {0, 500, 0.0f}, {100, 100, 100.0f}, {1234, 617, 200.0f}, {7, 300, 7 / 3.0f},
        // A day of the unpaced machine at 25,000 frames a second: past 2^31.
        {int64_t(25'000) * 86'400, 8'640'000, 25'000.0f},
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(kestrel::FramesPerSecond(c.frames, c.hundredths), c.expected) << c.frames << "/" << c.hundredths;
}

}  // namespace

namespace {

// The invitation screen on the virtual host, from the moment it is up.
struct InvitationRun : ProgramRun {
    double start = -1;
    std::vector<int32_t> framePositions;
    host::Picture first;
    std::vector<std::pair<double, uint16_t>> keys;  // seconds after the screen is up
    InvitationRun() {
        Files();
        AcceptPromptAndSetup();
        host.AddKeyAtSeconds(3.0, kA);  // past the logos and the title
        host.onPicture = [this](const host::Picture& picture, host::PresentKind kind, uint64_t time) {
            if (effects::CurrentPhase != effects::Phase::Invitation || kind != host::PresentKind::Frame) return;
            const double s = double(time) / host::VirtualHost::kUnitsPerSecond;
            if (start < 0) {
                start = s;
                first = picture;
                for (auto [at, key] : keys) host.AddKeyAtSeconds(s + at, key);
            }
            framePositions.push_back(effects::Scroll().position);
        };
    }
};

TEST(Invitation, FirstFrameShowsLineZeroOnRowTwentyOverTheWarp) {
    InvitationRun run;
    run.keys = {{1.0, kEsc}};
    run.Go();
    ASSERT_GE(run.start, 0);
    // 'A' is sheet columns 11..20 of rows 0..15; the banded test sheet has
    // colour 71 there. Line 0 is drawn from column 1 at canvas row 20.
    const uint8_t* pixels = run.first.pixels.data();
    for (int x = 1; x <= 10; ++x) EXPECT_EQ(pixels[20 * 640 + x], 71) << x;
    EXPECT_EQ(pixels[(20 + 8) * 640 + 1], 72);
    // Above the line and in the gaps the warp shows: colours of its ramp, not text.
    EXPECT_NE(pixels[19 * 640 + 1], 71);
}

TEST(Invitation, PageStepsWaitForEachOtherAndTheLimitCutsWithoutAFrame) {
    InvitationRun run;  // 29 lines and the empty one after the last line end: 30, the limit 400
    run.keys = {{0.5, kPgDn}, {0.8, kPgDn}, {0.9, kEsc}};
    run.Go();
    ASSERT_GE(run.start, 0);
    EXPECT_EQ(effects::Scroll().position, 400);
    // No frame ever showed a position past the limit, and the positions only grew.
    for (size_t i = 1; i < run.framePositions.size(); ++i) {
        ASSERT_LE(run.framePositions[i], 400);
        ASSERT_GE(run.framePositions[i], run.framePositions[i - 1]);
    }
    EXPECT_NE(std::find(run.framePositions.begin(), run.framePositions.end(), 340), run.framePositions.end());
    // The keys pressed during the first page step waited for its end: the
    // second step started after it (60 ticks), and Esc only after that one ended.
    const double ended = double(run.host.Now()) / host::VirtualHost::kUnitsPerSecond - run.start;
    EXPECT_GT(ended, 0.5 + 60 / 70.0);
}

TEST(Invitation, TenLinesCannotMoveAndManyLinesStayInTheCanvas) {
    for (int lines : {10, 300}) {
        InvitationRun run;
        std::string text;
        for (int i = 0; i < lines - 1; ++i) text += "A\n";  // and the empty line after the last line end
        ASSERT_TRUE(ts::WriteFile("kestrel.inv", std::vector<uint8_t>(text.begin(), text.end())));
        run.keys = {{0.2, kPgDn}, {1.5, kPgDn}, {2.8, kDown}};
        for (int i = 0; i < 20; ++i) run.keys.push_back({3.2 + 1.2 * i, kPgDn});
        run.keys.push_back({28.0, kEsc});
        run.Go();
        ASSERT_GE(run.start, 0) << lines;
        for (int32_t p : run.framePositions) ASSERT_LE(p, lines == 10 ? 0 : 4600) << lines;
        EXPECT_EQ(effects::Scroll().position, lines == 10 ? 0 : 4600) << lines;
    }
}

}  // namespace
