// A file or folder written under a temporary name and put in place only when
// complete; removed if the run fails. The temporary name carries the
// capture's process number, so that a later run can tell the leftovers of a
// capture that was killed from those of one still running.
#pragma once

#include <filesystem>
#include <string>

namespace capture {

class PendingPath {
public:
    PendingPath() = default;
    ~PendingPath() { Discard(); }
    PendingPath(const PendingPath&) = delete;
    PendingPath& operator=(const PendingPath&) = delete;

    // Where `target` (as the user gave it) puts its bytes: a symbolic link is
    // followed, a trailing slash or "." names the folder itself. False, with
    // a one-line reason, for a file that is anything but a file.
    static bool Resolve(const std::filesystem::path& target, bool directory, std::filesystem::path& real,
                        std::string& error);

    // A file: refuses an existing one without `force`. A folder: a new one,
    // or an existing empty one, which keeps its owner and permissions (the
    // frames go into it at the end). False with a one-line reason.
    bool Create(const std::filesystem::path& target, bool directory, bool force, std::string& error);
    const std::filesystem::path& Temp() const { return temp_; }
    // Never replaces what someone else put at the target during the run,
    // unless `force` was given for a file.
    bool Commit(std::string& error);
    void Discard();

private:
    std::filesystem::path shown_, target_, temp_;
    bool directory_ = false;
    bool intoExisting_ = false;
    bool force_ = false;
};

// Removes the temporaries that captures which no longer run left for
// `target` in `folder` (".NAME.part-PID-XXXXXX" of a PID that is gone).
void RemoveDeadTemporaries(const std::filesystem::path& folder, const std::string& name);

}  // namespace capture
