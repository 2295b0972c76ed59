#include "files.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "host/file_kind.h"

namespace pack {

namespace {

std::string Why(const std::string& what, const std::string& path) {
    return what + " " + path + ": " + std::strerror(errno);
}

// A file size limit (ulimit -f) kills a process that writes past it unless
// SIGXFSZ is ignored; ignored, the write fails with EFBIG and we can say so
// and clean up. Held for the length of one whole-file write only.
class OversizeWritesFail {
public:
    OversizeWritesFail() {
        struct sigaction ignore{};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        restore_ = ::sigaction(SIGXFSZ, &ignore, &previous_) == 0;
    }
    ~OversizeWritesFail() {
        if (restore_) ::sigaction(SIGXFSZ, &previous_, nullptr);
    }
    OversizeWritesFail(const OversizeWritesFail&) = delete;
    OversizeWritesFail& operator=(const OversizeWritesFail&) = delete;

private:
    struct sigaction previous_{};
    bool restore_ = false;
};

}  // namespace

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& bytes, std::string& error, uint64_t limit) {
    // Not blocking: a named pipe is then refused for what it is instead of
    // waiting for a writer that never comes.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        error = Why("cannot open", path);
        return false;
    }
    struct stat st{};
    if (::fstat(fd, &st) != 0) {
        error = Why("cannot read", path);
        ::close(fd);
        return false;
    }
    if (S_ISDIR(st.st_mode)) {
        error = path + " is a folder, not a file";
        ::close(fd);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        using std::filesystem::file_type;
        const file_type type = S_ISFIFO(st.st_mode)  ? file_type::fifo
                               : S_ISCHR(st.st_mode) ? file_type::character
                               : S_ISBLK(st.st_mode) ? file_type::block
                               : S_ISSOCK(st.st_mode) ? file_type::socket
                                                      : file_type::unknown;
        error = path + " is " + host::FileKindName(type) + ", not a file";
        ::close(fd);
        return false;
    }
    if (uint64_t(st.st_size) > limit) {
        error = path + " is " + std::to_string(st.st_size) + " bytes, too big to be what is wanted here (at most " +
                std::to_string(limit) + ")";
        ::close(fd);
        return false;
    }
    bytes.assign(size_t(st.st_size), 0);
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = Why("cannot read", path);
            ::close(fd);
            return false;
        }
        if (n == 0) break;  // shrank while we read: take what is there
        done += size_t(n);
    }
    bytes.resize(done);
    ::close(fd);
    return true;
}

bool ResolveWriteTarget(const std::string& path, std::string& target, std::string& error) {
    namespace fs = std::filesystem;
    fs::path at(path);
    std::error_code ec;
    // A link is written through: what it points at gets the new bytes, and
    // the link stays a link.
    for (int hops = 0; fs::is_symlink(fs::symlink_status(at, ec)); ++hops) {
        if (hops == 40) {
            error = path + ": too many symbolic links";
            return false;
        }
        const fs::path to = fs::read_symlink(at, ec);
        if (ec) {
            error = path + ": " + ec.message();
            return false;
        }
        at = to.is_absolute() ? to : at.parent_path() / to;
    }
    const fs::file_status status = fs::status(at, ec);
    if (status.type() != fs::file_type::not_found && status.type() != fs::file_type::regular) {
        // Only files are replaced: a device, a named pipe or a folder is not
        // ours to swap for a file (think of /dev/null).
        error = path + (at == fs::path(path) ? "" : " (" + at.string() + ")") + " is " +
                host::FileKindName(status.type()) + ", not a file; nothing written";
        return false;
    }
    target = at.string();
    return true;
}

bool WriteFileAtomically(const std::string& asked, std::span<const uint8_t> bytes, std::string& error) {
    namespace fs = std::filesystem;
    std::string path;
    if (!ResolveWriteTarget(asked, path, error)) return false;
    const fs::path target(path);
    fs::path folder = target.parent_path();
    if (folder.empty()) folder = ".";
    std::string hidden = target.filename().string();
    hidden.insert(hidden.begin(), '.');
    hidden += ".XXXXXX";
    std::string temp = (folder / hidden).string();
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) {
        error = Why("cannot create a file in", folder.string());
        return false;
    }
    auto fail = [&](const std::string& why) {
        error = why;
        ::close(fd);
        ::unlink(temp.c_str());
        return false;
    };
    // mkstemp makes the file private; give it what a new file would get, or the
    // permissions of the file it replaces.
    struct stat old{};
    mode_t mode;
    if (::stat(path.c_str(), &old) == 0) {
        mode = old.st_mode & 07777;
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    if (::fchmod(fd, mode) != 0) return fail(Why("cannot set the permissions of", temp));
    // The messages name the file the user asked for: the hidden one is gone by then.
    const OversizeWritesFail oversize;
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n == 0) errno = ENOSPC;  // a write that takes nothing has no room
        if (n <= 0) return fail(Why("cannot write", path));
        done += size_t(n);
    }
    if (::fsync(fd) != 0) return fail(Why("cannot write", path));
    if (::close(fd) != 0) {
        error = Why("cannot write", path);
        ::unlink(temp.c_str());
        return false;
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        error = Why("cannot replace", path);
        ::unlink(temp.c_str());
        return false;
    }
    return true;
}

}  // namespace pack
