// The capture at its edges with paths, folders and --force: outputs that
// would overwrite each other or the show, folders given every way, links,
// devices, files that appear during a run, a show that never moves on, and
// what killed captures leave behind.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include "capture/tool_run.h"
#include "s3m/s3m_writer.h"

namespace {

using namespace capture_testing;

// The show's files in a folder of the test's own.
void CopyShow(const fs::path& to) {
    for (const char* name : {"kestrel.dat", "kestrel.s3m", "kestrel.inv"}) fs::copy_file(ShippedData() / name, to / name);
}

std::string Wav(const fs::path& path) { return ReadBytes(path).substr(0, 4); }

TEST(CaptureEdges, OutputsThatMeetAreRefusedBeforeAnyWork) {
    TempDir out, show;
    CopyShow(show.path());
    const std::string o = Quote(out.path().string()) + "/";
    const std::string s = Quote(show.path().string()) + "/";
    const std::string module = ReadBytes(show.path() / "kestrel.s3m");
    struct Case {
        std::string args, says;
    } cases[] = {
        {"--wav " + o + "same.mkv " + o + "same.mkv", "OUTPUT " + out.path().string() + "/same.mkv is --wav "},
        {"--png " + o + "same " + o + "same", "is --png "},
        {"--wav " + o + "../" + out.path().filename().string() + "/w.wav " + o + "w.wav", "is --wav "},
        {"--force --wav " + s + "kestrel.s3m " + o + "show.mkv", "is the show's own kestrel.s3m"},
        {"--force " + s + "kestrel.inv", "is the show's own kestrel.inv"},
    };
    for (const Case& c : cases) {
        const ToolRun run = RunTool(show.path(), "--until 1 -q " + c.args);
        EXPECT_EQ(run.code, 1) << c.args;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << c.args << ": " << run.err;
        EXPECT_NE(run.err.find("nothing written"), std::string::npos) << run.err;
        EXPECT_TRUE(out.Names().empty()) << c.args << " left " << out.Names().front();
    }
    EXPECT_EQ(ReadBytes(show.path() / "kestrel.s3m"), module);
    EXPECT_EQ(TempDir::NamesIn(show.path()), (std::vector<std::string>{"kestrel.dat", "kestrel.inv", "kestrel.s3m"}));
}

// --png into an existing empty folder, named with a trailing slash or as
// ".": the frames go into that very folder, which keeps its permissions.
TEST(CaptureEdges, FramesGoIntoTheFolderTheUserNamed) {
    TempDir out;
    for (const std::string& how : {std::string("frames/"), std::string(".")}) {
        const fs::path folder = how == "." ? out.path() / "here" : out.path() / "frames";
        fs::create_directory(folder);
        ::chmod(folder.c_str(), 0750);
        struct stat before {};
        ASSERT_EQ(::stat(folder.c_str(), &before), 0);
        const fs::path dir = how == "." ? folder : out.path();
        const ToolRun run = RunTool(dir, "--data " + Quote(ShippedData().string()) + " --until 2.2 --size 64x48 -q --png " +
                                             how);
        ASSERT_EQ(run.code, 0) << how << ": " << run.err;
        struct stat after {};
        ASSERT_EQ(::stat(folder.c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino) << how << ": the folder was replaced";
        EXPECT_EQ(after.st_mode & 07777, 0750u) << how;
        const std::vector<std::string> names = TempDir::NamesIn(folder);
        ASSERT_FALSE(names.empty());
        EXPECT_EQ(names.front(), "frame-000001.png") << how;
        EXPECT_EQ(names.back().rfind("frame-", 0), 0u) << how << ": " << names.back();
    }
}

// --force replaces files only: a link is written through and stays a link,
// a named pipe is refused and stays; a --png link to a folder is written
// through as well.
TEST(CaptureEdges, ForceReplacesOnlyFilesAndWritesThroughLinks) {
    TempDir out;
    const fs::path o = out.path();
    { std::ofstream(o / "real.wav") << "theirs"; }
    fs::create_symlink("real.wav", o / "link.wav");
    ASSERT_EQ(::mkfifo((o / "pipe.wav").c_str(), 0600), 0);
    fs::create_directory(o / "frames");
    fs::create_directory_symlink("frames", o / "framelink");
    const std::string data = "--data " + Quote(ShippedData().string()) + " --until 2.2 -q ";

    ToolRun run = RunTool(o, data + "--force --wav link.wav");
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_TRUE(fs::is_symlink(o / "link.wav"));
    EXPECT_EQ(Wav(o / "real.wav"), "RIFF");

    run = RunTool(o, data + "--force --wav pipe.wav");
    EXPECT_EQ(run.code, 1);
    EXPECT_NE(run.err.find("pipe.wav is a named pipe (FIFO), not a file; nothing written"), std::string::npos)
        << run.err;
    EXPECT_TRUE(fs::is_fifo(o / "pipe.wav"));

    run = RunTool(o, data + "--size 64x48 --png framelink");
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_TRUE(fs::is_symlink(o / "framelink"));
    EXPECT_TRUE(fs::exists(o / "frames" / "frame-000001.png"));
    EXPECT_EQ(out.Names(), (std::vector<std::string>{"framelink", "frames", "link.wav", "pipe.wav", "real.wav"}));
}

// A file that appears at the output's name while the capture runs (a second
// capture to the same new name, the user) is not replaced without --force.
TEST(CaptureEdges, AFileThatAppearsDuringTheRunIsKept) {
    TempDir out;
    const fs::path target = out.path() / "show.wav";
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::chdir(ShippedData().c_str()) != 0 || !std::freopen("/dev/null", "w", stderr)) ::_exit(127);
        ::execl(Tool().c_str(), "kestrel-capture", "-q", "--until", "20", "--wav", target.c_str(), nullptr);
        ::_exit(127);
    }
    for (int i = 0; i < 3000 && out.Names().empty(); ++i) ::usleep(10000);
    ASSERT_FALSE(out.Names().empty()) << "the capture never started writing";
    { std::ofstream(target) << "mine"; }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(ReadBytes(target), "mine");
    EXPECT_EQ(out.Names(), std::vector<std::string>{"show.wav"});
}

// What a killed capture left is removed by the next one to the same name;
// what a running one is writing is not touched.
TEST(CaptureEdges, DeadCapturesTemporariesGoLiveOnesStay) {
    TempDir out;
    pid_t dead = ::fork();
    ASSERT_GE(dead, 0);
    if (dead == 0) ::_exit(0);
    ASSERT_EQ(::waitpid(dead, nullptr, 0), dead);
    const std::string deadOne = ".show.wav.part-" + std::to_string(dead) + "-a1b2c3";
    const std::string liveOne = ".show.wav.part-" + std::to_string(::getpid()) + "-d4e5f6";
    { std::ofstream(out.path() / deadOne) << "half"; }
    { std::ofstream(out.path() / liveOne) << "half"; }
    const ToolRun run = RunTool(out.path(), "--data " + Quote(ShippedData().string()) + " --until 2.2 -q --wav show.wav");
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(out.Names(), (std::vector<std::string>{liveOne, "show.wav"}));
}

// Edges of the run itself, each with its one line and exit code 1, nothing
// left: a module whose fifth logo never ends, a WAV too long for its format,
// a machine faster than any video,
// and (this one works) a current folder deleted under the capture.
TEST(CaptureEdges, ARunThatCannotEndOrBeWrittenSaysSo) {
    TempDir out, looping;
    CopyShow(looping.path());
    testing_support::S3mSong song = testing_support::TestSong({0, 1, 2, 0, 3, 1, 2}, 4, 6, 250);
    song.patterns[3].rows[40].push_back({.channel = 1, .command = 'B', .info = 4});  // order 4 jumps to itself
    ASSERT_TRUE(testing_support::WriteFile((looping.path() / "kestrel.s3m").string(), testing_support::WriteS3m(song)));
    const std::string o = Quote(out.path().string()) + "/";
    struct Case {
        fs::path dir;
        std::string args, env, says;
    } cases[] = {
        {looping.path(), "--wav " + o + "show.wav", "", "the show has stayed in the logos for "},
        {ShippedData(), "--until 30000 --wav " + o + "show.wav", "", "more than a WAV file holds"},
        {ShippedData(), o + "show.mkv", "KESTREL_FRAME_LIMIT=100000", "at most 1000 frames a second"},
    };
    for (const Case& c : cases) {
        const ToolRun run = RunTool(c.dir, "-q " + c.args, c.env);
        EXPECT_EQ(run.code, 1) << c.args;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << c.args << ": " << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        EXPECT_TRUE(out.Names().empty()) << c.args << " left " << out.Names().front();
    }
    const fs::path gone = out.path() / "gone";
    fs::create_directory(gone);
    const ToolRun run = RunTool(gone, "-q --data " + Quote(ShippedData().string()) + " --until 2.2 --wav " + o + "show.wav",
                                "", "rmdir " + Quote(gone.string()));
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(out.Names(), std::vector<std::string>{"show.wav"});
}

}  // namespace
