// Running the capture tool as users run it, in a folder of the test's own.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace capture_testing {

namespace fs = std::filesystem;

inline fs::path Tool() { return fs::path(KESTREL_BUILD_DIR) / "kestrel-capture"; }
inline fs::path ShippedData() { return fs::path(KESTREL_SOURCE_DIR) / "data"; }

struct ToolRun {
    int code = -1;
    std::string err;
};

inline std::string Quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// Runs the tool in `dir` with `args` (already quoted where needed); `before`
// runs in the shell first, in `dir`.
inline ToolRun RunTool(const fs::path& dir, const std::string& args, const std::string& env = "",
                       const std::string& before = "") {
    const fs::path errFile = fs::temp_directory_path() / ("kestrel-capture-err-" + std::to_string(::getpid()));
    // KESTREL_DATA would take the show from elsewhere: only a test sets it.
    const std::string command = "cd " + Quote(dir.string()) + " && " + (before.empty() ? "" : before + " && ") +
                                "env -u KESTREL_DATA " + env + " " + Quote(Tool().string()) + " " + args + " 2>" +
                                Quote(errFile.string()) + " </dev/null";
    const int status = std::system(command.c_str());
    ToolRun run;
    run.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ifstream in(errFile);
    std::stringstream text;
    text << in.rdbuf();
    run.err = text.str();
    fs::remove(errFile);
    return run;
}

class TempDir {
public:
    TempDir() {
        std::string pattern = (fs::temp_directory_path() / "kestrel-capture-test-XXXXXX").string();
        path_ = ::mkdtemp(pattern.data());
    }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }
    std::vector<std::string> Names() const { return NamesIn(path_); }
    static std::vector<std::string> NamesIn(const fs::path& dir) {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

private:
    fs::path path_;
};

inline std::string ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace capture_testing
