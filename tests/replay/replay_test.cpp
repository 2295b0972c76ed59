// The whole show from the shipped data on the virtual host, with a fixed key
// script, written down one line per presented frame and compared with the
// trace committed beside this file. Any change of behaviour shows as a diff.
// Regenerate on purpose only: KESTREL_REPLAY_UPDATE=1 build/replay_tests
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "replay/replay_trace.h"

namespace fs = std::filesystem;

namespace {

fs::path SourceDir() { return fs::path(KESTREL_SOURCE_DIR); }

TEST(Replay, WholeShowFollowsTheCommittedTrace) {
    const fs::path expectedPath = SourceDir() / "tests" / "replay" / "expected.trace";
    const std::string actual = replay::ShowTrace((SourceDir() / "data").string());
    if (std::getenv("KESTREL_REPLAY_UPDATE")) {
        std::ofstream(expectedPath, std::ios::binary) << actual;
        GTEST_SKIP() << "wrote " << expectedPath;
    }
    std::ifstream in(expectedPath, std::ios::binary);
    ASSERT_TRUE(in) << "no expected trace at " << expectedPath;
    const std::string expected((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (actual == expected) return;
    const fs::path actualPath = fs::temp_directory_path() / "kestrel-replay-actual.trace";
    std::ofstream(actualPath, std::ios::binary) << actual;
    std::istringstream a(actual), e(expected);
    std::string la, le;
    for (int line = 1;; ++line) {
        const bool ga = bool(std::getline(a, la)), ge = bool(std::getline(e, le));
        if (!ga && !ge) break;
        if (la != le || ga != ge) {
            FAIL() << "the show differs from its trace at line " << line << ":\n  expected: " << le
                   << "\n  actual:   " << la << "\nwhole trace: " << actualPath;
        }
    }
}

}  // namespace
