/*
 * Tests the sound system's player with modules built in code by WriteS3m. Each module is written
 * to a temporary file, loaded and played at 48 kHz stereo on a virtual machine. Tests move the
 * virtual host to an exact count of audio frames heard and then read GetPlayStatus. Others check
 * stopping, audible output, the 70-a-second timer clock, the error codes of failed loads, row
 * timing against libxmp, and the exit a failing status request causes. Each test calls Startup and
 * Init before anything else and ends with Reset.
 */
#include <unistd.h>

#include <gtest/gtest.h>

#include <libopenmpt/libopenmpt.hpp>

#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>

#include "sound/music.h"
#include "soundsystem/player.h"
#include "soundsystem/soundsystem.h"
#include "support/machine.h"
#include "s3m/s3m_writer.h"
#include "support/xmp_timeline.h"

using testing_support::Machine;
namespace ts = testing_support;

namespace {

// At(n) moves the host to n of these units; the check in At confirms that exactly n frames have
// then been heard.
constexpr uint64_t kUnitsPerFrame48k = host::VirtualHost::kUnitsPerSecond / 48000;

// Named for this process: ctest runs these tests side by side.
std::string TempModule(const std::vector<uint8_t>& bytes, const char* name) {
    // The file name is the process id, a dash and the given name, inside the system's temporary
    // directory.
    const std::string path =
        (std::filesystem::temp_directory_path() / (std::to_string(getpid()) + "-" + name)).string();
    EXPECT_TRUE(ts::WriteFile(path, bytes));
    return path;
}

// A machine with the sound system started, 48 kHz stereo, module loaded and playing.
struct Playing {
    Machine m;
    soundsystem::Handle module = 0, play = 0;
    // The rate is set after Startup and before Init. The module is loaded from a temporary file
    // and played with the given loop flag, and each step is checked.
    explicit Playing(const std::vector<uint8_t>& bytes, bool loop = true) {
        soundsystem::Startup();
        soundsystem::CurrentSettings().rate = 48000;
        EXPECT_TRUE(soundsystem::Init());
        module = soundsystem::LoadModule(TempModule(bytes, "kestrel-player-test.s3m").c_str());
        EXPECT_NE(module, 0u) << soundsystem::ErrorText(soundsystem::LastError());
        play = soundsystem::PlayModule(module, loop);
        EXPECT_NE(play, 0u);
    }
    ~Playing() { soundsystem::Reset(); }
    // Advances to framesHeard frames, checks that the host heard exactly that many, and returns
    // the status there.
    soundsystem::Status At(uint64_t framesHeard) {
        m.host.AdvanceTo(framesHeard * kUnitsPerFrame48k);
        EXPECT_EQ(m.host.AudioFramesHeard(), framesHeard);
        soundsystem::Status s{};
        EXPECT_TRUE(soundsystem::GetPlayStatus(play, s));
        return s;
    }
};

TEST(Player, PositionAndRowChangeAtTheirExactFrames) {
    // Tempo 125, speed 6 at 48 kHz: 960 frames a tick, 5760 a row. The order
    // list skips its second entry and ends with the end mark.
    Playing p(ts::WriteS3m(ts::TestSong({0, ts::kS3mSkipOrder, 1, ts::kS3mEndOrder}, 2)));
    // Row n plays while frames n * 5760 + 1 through (n + 1) * 5760 are heard, so 5760 frames still
    // belong to row 0 and 5761 is row 1. Pattern 0 ends at frame 64 * 5760.
    constexpr uint64_t kRow = 5760;
    struct Case {
        uint64_t heard;
        uint32_t position, row, loops;
    } cases[] = {
        {0, 0, 0, 0},
        {kRow, 0, 0, 0},                // the last frame heard is still row 0's
        {kRow + 1, 0, 1, 0},            // the first frame of row 1
        {37 * kRow, 0, 36, 0},
        {37 * kRow + 1, 0, 37, 0},
        {64 * kRow, 0, 63, 0},
        {64 * kRow + 1, 2, 0, 0},       // position 1 is "+++": passed over
        {128 * kRow, 2, 63, 0},
        {128 * kRow + 1, 0, 0, 1},      // the end mark: the song starts over
        {129 * kRow + 1, 0, 1, 1},
    };
    for (const Case& c : cases) {
        const soundsystem::Status s = p.At(c.heard);
        EXPECT_EQ(s.position, c.position) << "at frame " << c.heard;
        EXPECT_EQ(s.row, c.row) << "at frame " << c.heard;
        EXPECT_EQ(s.loopCount, c.loops) << "at frame " << c.heard;
        // Position 0 plays pattern 0 and position 2 plays pattern 1.
        EXPECT_EQ(s.pattern, c.position == 2 ? 1u : 0u) << "at frame " << c.heard;
    }
}

TEST(Player, StatusStaysFrozenAfterStop) {
    Playing p(ts::WriteS3m(ts::TestSong({0, 1}, 2)));
    // 10 * 5760 + 100 frames is a hundred frames into row 10.
    const soundsystem::Status before = p.At(10 * 5760 + 100);
    ASSERT_TRUE(soundsystem::StopModule(p.play));
    EXPECT_FALSE(p.m.host.AudioOpen());
    // Five more seconds must not move a stopped song.
    p.m.host.AdvanceTo(p.m.host.Now() + 5 * host::VirtualHost::kUnitsPerSecond);
    soundsystem::Status after{};
    ASSERT_TRUE(soundsystem::GetPlayStatus(p.play, after));
    EXPECT_EQ(after.position, before.position);
    EXPECT_EQ(after.row, 10u);
    EXPECT_EQ(after.row, before.row);
    // The stopped handle still answers GetPlayStatus.
    EXPECT_FALSE(soundsystem::StopModule(p.play));  // stopping twice is a bad handle
    EXPECT_EQ(soundsystem::LastError(), soundsystem::kBadHandle);
}

TEST(Player, MusicIsAudibleInTheSink) {
    Playing p(ts::WriteS3m(ts::TestSong({0}, 1)));
    p.m.host.CaptureAudio(true);
    // One second is 48000 frames of two channels, 96000 samples.
    p.At(48000);
    const std::vector<int16_t>& audio = p.m.host.Audio();
    ASSERT_EQ(audio.size(), 2u * 48000);
    int peak = 0;
    for (int16_t s : audio) peak = std::max(peak, std::abs(int(s)));
    // A peak above 1000 shows the song is not silent.
    EXPECT_GT(peak, 1000);
}

TEST(MusicClock, TicksSeventyASecondOnlyWhileTheTimerIsInstalled) {
    Machine m;
    sound::ResetMusicClock();
    soundsystem::Startup();
    ASSERT_TRUE(soundsystem::Init());
    m.host.AdvanceTo(host::VirtualHost::kUnitsPerSecond);
    // Before the timer is installed, a second passes without a tick.
    EXPECT_EQ(sound::TickCount.load(), 0u);
    ASSERT_TRUE(soundsystem::StartTimer(70000, true, &sound::TickCallback, nullptr, nullptr));
    // A second install while one is in place fails and sets kTimerInstalled.
    EXPECT_FALSE(soundsystem::StartTimer(70000, true, &sound::TickCallback, nullptr, nullptr));
    EXPECT_EQ(soundsystem::LastError(), soundsystem::kTimerInstalled);
    m.host.AdvanceTo(m.host.Now() + host::VirtualHost::kUnitsPerSecond - 1);
    // One unit short of a second gives 69 ticks, and the last unit brings the 70th.
    EXPECT_EQ(sound::TickCount.load(), 69u);
    m.host.AdvanceTo(m.host.Now() + 1);
    EXPECT_EQ(sound::TickCount.load(), 70u);
    m.host.AdvanceTo(m.host.Now() + 10 * host::VirtualHost::kUnitsPerSecond);
    // Ten more seconds add 700 ticks, 70 + 700 = 770.
    EXPECT_EQ(sound::TickCount.load(), 770u);
    ASSERT_TRUE(soundsystem::RemoveTimer());
    m.host.AdvanceTo(m.host.Now() + host::VirtualHost::kUnitsPerSecond);
    // Once the timer is removed the count stays, and a second removal fails.
    EXPECT_EQ(sound::TickCount.load(), 770u);
    EXPECT_FALSE(soundsystem::RemoveTimer());
    soundsystem::Reset();
}

TEST(SoundSystem, LoadingFailuresSayWhy) {
    Machine m;
    soundsystem::Startup();
    // Loading before Init fails with kNotInitialised.
    EXPECT_EQ(soundsystem::LoadModule("anything.s3m"), 0u);
    EXPECT_EQ(soundsystem::LastError(), soundsystem::kNotInitialised);
    ASSERT_TRUE(soundsystem::Init());
    struct Case {
        std::string path;
        int error;
    } cases[] = {
        {"/nonexistent/kestrel.s3m", soundsystem::kFileNotFound},
        {std::filesystem::temp_directory_path().string(), soundsystem::kFileUnreadable},
        {TempModule(std::vector<uint8_t>(3000, 0x41), "kestrel-not-a-module.s3m"), soundsystem::kInvalidModule},
        {TempModule({}, "kestrel-empty.s3m"), soundsystem::kInvalidModule},
    };
    // A missing file, a directory, 3000 bytes of 0x41 and an empty file each give their own error
    // code, and each code has its own text.
    for (const Case& c : cases) {
        EXPECT_EQ(soundsystem::LoadModule(c.path.c_str()), 0u) << c.path;
        EXPECT_EQ(soundsystem::LastError(), c.error) << c.path;
        EXPECT_STRNE(soundsystem::ErrorText(c.error), "Unknown error");
    }
    EXPECT_EQ(soundsystem::PlayModule(12345, true), 0u);
    EXPECT_EQ(soundsystem::LastError(), soundsystem::kBadHandle);
    soundsystem::Status s{};
    EXPECT_FALSE(soundsystem::GetPlayStatus(0, s));
    EXPECT_STREQ(soundsystem::ErrorText(-1), "Unknown error");
    // Only the first Close succeeds.
    EXPECT_TRUE(soundsystem::Close());
    EXPECT_FALSE(soundsystem::Close());
    soundsystem::Reset();
}

// Our player against libxmp on a song that changes speed and tempo, breaks a
// pattern and skips an order entry: every row starts at the same frame give
// or take what libxmp's whole-frame ticks and our slices allow.
TEST(Player, RowStartsAgreeWithLibxmpOverAWholeLoop) {
    ts::S3mSong song = ts::TestSong({0, 1, ts::kS3mSkipOrder, 2, 0, ts::kS3mEndOrder}, 3, 6, 125);
    song.patterns[0].rows.resize(64);
    song.patterns[0].rows[0].push_back({1, ts::kS3mNoNote, 0, -1, 'A', 4});  // speed 4
    song.patterns[0].rows[0].push_back({2, ts::kS3mNoNote, 0, -1, 'T', 150}); // tempo 150: 800 frames a tick
    song.patterns[1].rows.resize(64);
    song.patterns[1].rows[20].push_back({1, ts::kS3mNoNote, 0, -1, 'T', 0x90});  // a tick of 833.3 frames
    song.patterns[1].rows[40].push_back({1, ts::kS3mNoNote, 0, -1, 'C', 0x10}); // on to row 10 of the next
    song.patterns[2].rows.resize(64);
    song.patterns[2].rows[30].push_back({1, ts::kS3mNoNote, 0, -1, 'A', 3});
    const std::vector<uint8_t> bytes = ts::WriteS3m(song);

    // libxmp's row starts over one whole loop of the song, at 48 kHz.
    const auto reference = ts::XmpRowTimeline(bytes, 48000);
    ASSERT_TRUE(reference.has_value());
    ASSERT_TRUE(reference->looped);

    std::ostringstream quiet;
    // libopenmpt's log goes to a string stream instead of the console.
    openmpt::module module(bytes, quiet);
    // The player is driven directly, with no sound system or host: 48 kHz, 2 channels and looping.
    soundsystem::Player player(module, 48000, 2, true);
    std::vector<int16_t> buffer(2 * 1024);
    while (player.NotesWritten() < reference->rows.size() + 1) soundsystem::Player::Render(&player, buffer.data(), 1024);

    ASSERT_GE(player.NotesWritten(), reference->rows.size());
    int64_t worst = 0;
    for (size_t i = 0; i < reference->rows.size(); ++i) {
        const soundsystem::Player::Note note = player.NoteAt(i);
        const ts::XmpRowStart& ref = reference->rows[i];
        // Each row change must name the same order entry and row as libxmp, and the frame
        // difference is kept as the worst seen.
        ASSERT_EQ(int(note.order), ref.position) << "row change " << i;
        ASSERT_EQ(int(note.row), ref.row) << "row change " << i;
        worst = std::max(worst, std::abs(int64_t(note.frame) - int64_t(ref.sampleFrame)));
    }
    // Both cut each 833.3-frame tick to 833 frames: the same frame exactly.
    EXPECT_EQ(worst, 0) << "worst difference in frames";
    // The song's own start again after the loop.
    const soundsystem::Player::Note again = player.NoteAt(reference->rows.size());
    // The row after the whole loop is order 0, row 0, with the loop count at 1.
    EXPECT_EQ(again.order, 0);
    EXPECT_EQ(again.row, 0);
    EXPECT_EQ(again.loops, 1);
}

}  // namespace

namespace {

TEST(MusicClock, FailingStatusRequestEndsWithTheSoundSystemsMessage) {
    Machine m;
    pc::Regs regs;
    regs.eax = 0x0013;
    // BIOS video mode 13h puts the display in graphics, which the exit must leave as it is.
    pc::Int10(regs);
    sound::ResetMusicClock();
    soundsystem::Startup();
    ASSERT_TRUE(soundsystem::Init());
    sound::PlayHandle = 999;  // nothing plays under this handle
    try {
        // With an invalid handle, PollPlayStatus prints the sound system's message and exits with
        // code 1 by throwing ProgramExit.
        sound::PollPlayStatus();
        FAIL() << "PollPlayStatus returned";
    } catch (const pc::ProgramExit& e) {
        EXPECT_EQ(e.code, 1);
    }
    EXPECT_EQ(m.host.Stdout(), "MIDAS error: Invalid handle\n");
    EXPECT_TRUE(pc::Video().graphics);  // the display stays as it was
    // The sound system was closed on the way out, so Close now fails.
    EXPECT_FALSE(soundsystem::Close());  // already closed on the way out
    soundsystem::Reset();
}

}  // namespace
