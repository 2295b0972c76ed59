#include "host/show_folder.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;

TEST(FindShowFolder, SettingThenCurrentFolderThenInstalled) {
    const fs::path root = fs::temp_directory_path() / ("kestrel-showfolder-" + std::to_string(::getpid()));
    fs::remove_all(root);
    for (const char* d : {"cwd", "empty", "first", "second"}) fs::create_directories(root / d);
    for (const char* d : {"cwd", "second"}) std::ofstream(root / d / "kestrel.dat") << "x";
    const std::string cwd = (root / "cwd").string(), empty = (root / "empty").string();
    const std::vector<std::string> installed = {(root / "first").string(), (root / "second").string()};

    EXPECT_EQ(host::FindShowFolder("/some/where", cwd, installed), "/some/where");  // overrides both
    EXPECT_EQ(host::FindShowFolder(nullptr, cwd, installed), cwd);
    EXPECT_EQ(host::FindShowFolder("", cwd, installed), cwd);                       // set but empty: not set
    EXPECT_EQ(host::FindShowFolder(nullptr, empty, installed), installed[1]);
    EXPECT_EQ(host::FindShowFolder(nullptr, empty, {installed[0]}), std::nullopt);
    // A program built for one's own show: its installed files win over the
    // current folder's, the current folder still serves when none is installed,
    // and the setting still overrides.
    EXPECT_EQ(host::FindShowFolder(nullptr, cwd, installed, true), installed[1]);
    EXPECT_EQ(host::FindShowFolder(nullptr, cwd, {installed[0]}, true), cwd);
    EXPECT_EQ(host::FindShowFolder("/some/where", cwd, installed, true), "/some/where");
    fs::remove_all(root);
}

}  // namespace
