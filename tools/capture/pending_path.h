// A file or folder written under a temporary name beside where it belongs
// and renamed into place only when complete; removed if the run fails.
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

    // Refuses an existing file without `force`, and a folder that is not
    // empty; false with a one-line reason.
    bool Create(const std::filesystem::path& target, bool directory, bool force, std::string& error);
    const std::filesystem::path& Temp() const { return temp_; }
    bool Commit(std::string& error);
    void Discard();

private:
    std::filesystem::path target_, temp_;
    bool directory_ = false;
};

}  // namespace capture
