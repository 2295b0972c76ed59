#include "capture/pending_path.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace fs = std::filesystem;

namespace capture {

bool PendingPath::Create(const fs::path& target, bool directory, bool force, std::string& error) {
    target_ = target;
    directory_ = directory;
    std::error_code ec;
    const fs::file_status status = fs::status(target, ec);
    if (fs::exists(status)) {
        if (directory) {
            if (!fs::is_directory(status)) {
                error = target.string() + " exists and is not a directory";
                return false;
            }
            if (!fs::is_empty(target, ec)) {
                error = target.string() + " is not empty: give a new or empty directory for the frames";
                return false;
            }
        } else {
            if (fs::is_directory(status)) {
                error = target.string() + " is a directory";
                return false;
            }
            if (!force) {
                error = target.string() + " exists: add --force to replace it";
                return false;
            }
        }
    }
    const fs::path parent = target.parent_path();
    std::string name = ".";
    name += target.filename().string();
    name += ".part-XXXXXX";
    std::string pattern = (parent / name).string();
    if (directory) {
        if (!mkdtemp(pattern.data())) {
            error = "cannot write " + target.string() + ": " + std::strerror(errno);
            return false;
        }
    } else {
        const int fd = mkstemp(pattern.data());
        if (fd < 0) {
            error = "cannot write " + target.string() + ": " + std::strerror(errno);
            return false;
        }
        // mkstemp makes the file private; the result should get the
        // permissions any new file of the user gets.
        const mode_t mask = umask(0);
        umask(mask);
        fchmod(fd, 0666 & ~mask);
        close(fd);
    }
    temp_ = pattern;
    return true;
}

bool PendingPath::Commit(std::string& error) {
    std::error_code ec;
    if (directory_ && fs::is_directory(target_, ec)) fs::remove(target_, ec);  // empty, checked before
    if (std::rename(temp_.c_str(), target_.c_str()) != 0) {
        error = "cannot write " + target_.string() + ": " + std::strerror(errno);
        return false;
    }
    temp_.clear();
    return true;
}

void PendingPath::Discard() {
    if (temp_.empty()) return;
    std::error_code ec;
    fs::remove_all(temp_, ec);
    temp_.clear();
}

}  // namespace capture
