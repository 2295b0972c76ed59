#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "display/display.h"
#include "effects/effects.h"
#include "effects/logo.h"
#include "effects/tables.h"
#include "pc/video.h"
#include "s3m/s3m_writer.h"
#include "sound/music.h"
#include "soundsystem/soundsystem.h"
#include "support/machine.h"

namespace ts = testing_support;

namespace {

// Tempo 125, speed 6: a row lasts 0.12 s, row 32 begins 3.84 s into a
// pattern and the next position 7.68 s in. The virtual host presents a frame
// every 1/70 s.
struct LogoStage {
    ts::Machine m;
    soundsystem::Handle module = 0;
    std::vector<uint8_t> pixels = std::vector<uint8_t>(64000, 40);
    display::Palette palette{};
    int32_t phases[4] = {0, 75, 145, 230};
    const int32_t steps[4] = {1, 2, 1, 2};
    int palettes = 0, frames = 0;

    explicit LogoStage(const ts::S3mSong& song) {
        // A name of this process's own: ctest runs these tests side by side.
        const std::string path =
            (std::filesystem::temp_directory_path() / ("kestrel-logo-test-" + std::to_string(getpid()) + ".s3m"))
                .string();
        EXPECT_TRUE(ts::WriteFile(path, ts::WriteS3m(song)));
        display::ResetDisplay();
        effects::BuildTables();
        sound::ResetMusicClock();
        soundsystem::Startup();
        soundsystem::CurrentSettings().rate = 48000;
        EXPECT_TRUE(soundsystem::Init());
        sound::ModuleHandle = soundsystem::LoadModule(path.c_str());
        std::filesystem::remove(path);  // the sound system has it in memory
        EXPECT_TRUE(display::AllocFrame320(display::WorkBuffer));
        EXPECT_TRUE(display::AllocFrame320(display::SpareBuffer));
        display::SetLowResMode();
        sound::PlayHandle = soundsystem::PlayModule(sound::ModuleHandle, true);
        EXPECT_NE(sound::PlayHandle, 0u);
        for (size_t i = 0; i < palette.size(); ++i) palette[i] = uint8_t(i / 12);
        m.host.onPicture = [this](const host::Picture&, host::PresentKind kind, uint64_t) {
            palettes += kind == host::PresentKind::Palette;
            frames += kind == host::PresentKind::Frame;
        };
    }
    ~LogoStage() {
        soundsystem::Reset();
        display::ResetDisplay();
    }
    effects::LogoResult Run(const effects::LogoParameters& logo = {true, false, 52, 6}) {
        palettes = frames = 0;
        return effects::RunLogo(phases, steps, logo, pixels.data(), palette.data());
    }
    // One palette per wobble frame and one for the smear's start.
    int WobbleFrames() const { return palettes - 1; }
    int SmearFrames() const { return frames - WobbleFrames(); }
};

TEST(RunLogo, WobblesUntilRow32AndSmearsUntilThePositionChanges) {
    LogoStage stage(ts::TestSong({0, 1}, 2));
    EXPECT_EQ(stage.Run(), effects::LogoResult::Completed);
    EXPECT_EQ(stage.WobbleFrames(), 269);  // 3.84 s of 1/70 s frames, rounded up
    EXPECT_EQ(stage.SmearFrames(), 269);
    sound::PollPlayStatus();
    EXPECT_EQ(sound::PlayStatus.position, 1u);
    // The phases moved once per wobble frame by their steps.
    EXPECT_EQ(stage.phases[0], 269);
    EXPECT_EQ(stage.phases[1], 75 + 2 * 269);
    EXPECT_EQ(stage.phases[3], 230 + 2 * 269);
}

TEST(RunLogo, StartingAtRow32OrLaterDrawsExactlyOneWobbleFrame) {
    LogoStage stage(ts::TestSong({0, 1}, 2));
    stage.m.host.AdvanceTo(4 * host::VirtualHost::kUnitsPerSecond);  // row 33
    EXPECT_EQ(stage.Run(), effects::LogoResult::Completed);
    EXPECT_EQ(stage.WobbleFrames(), 1);
    EXPECT_EQ(stage.phases[0], 1);
}

TEST(RunLogo, PositionChangedDuringTheWobbleMeansOneSmearFrame) {
    ts::S3mSong song = ts::TestSong({0, 1}, 2);
    song.patterns[0].rows.resize(64);
    song.patterns[0].rows[10].push_back({1, ts::kS3mNoNote, 0, -1, 'C', 0x00});  // on to row 0 of position 1
    LogoStage stage(song);
    EXPECT_EQ(stage.Run(), effects::LogoResult::Completed);
    // Rows 0..10 of position 0 (1.32 s), then up to row 32 of position 1.
    EXPECT_EQ(stage.WobbleFrames(), 362);
    EXPECT_EQ(stage.SmearFrames(), 1);
}

TEST(RunLogo, AnyKeySkipsFromEitherStageAndIsTaken) {
    for (double at : {1.0, 5.0}) {  // during the wobble, during the smear
        LogoStage stage(ts::TestSong({0, 1}, 2));
        stage.m.host.AddKeyAtSeconds(at, 0x011B);  // Esc is just a key here
        EXPECT_EQ(stage.Run(), effects::LogoResult::Skipped) << at;
        EXPECT_EQ(stage.m.host.Keys().Count(), 0) << at;
        EXPECT_NEAR(double(stage.m.host.Now()) / host::VirtualHost::kUnitsPerSecond, at, 0.03) << at;
    }
}

TEST(RunLogo, VerticalOnlyLogoKeepsItsLayersInTheirColumns) {
    LogoStage stage(ts::TestSong({0, 1}, 2));
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x) stage.pixels[size_t(y) * 320 + x] = uint8_t(x < 160 ? 200 : 0);
    stage.m.host.AddKeyAtSeconds(0.5, 0x3920);
    EXPECT_EQ(stage.Run({false, true, 126, 10}), effects::LogoResult::Skipped);
    // dx stays 0: no layer reaches across the picture's vertical edge.
    const uint8_t* frame = display::WorkBuffer.draw;
    for (int y = 0; y < 200; ++y) ASSERT_EQ(frame[y * 320 + 160], 0) << y;
}

}  // namespace
