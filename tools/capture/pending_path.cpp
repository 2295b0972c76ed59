#include "capture/pending_path.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/file_kind.h"

namespace fs = std::filesystem;

namespace capture {

namespace {

std::string Why(const std::string& what, const fs::path& path, int error) {
    return what + " " + path.string() + ": " + std::strerror(error);
}

// `to` takes `from`'s place only where nothing is yet.
bool RenameNoReplace(const fs::path& from, const fs::path& to) {
#if defined(__linux__)
    return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0;
#else
    std::error_code ec;
    if (fs::exists(fs::symlink_status(to, ec))) {
        errno = EEXIST;
        return false;
    }
    return std::rename(from.c_str(), to.c_str()) == 0;
#endif
}

std::string Prefix(const std::string& name) { return "." + name + ".part-"; }

}  // namespace

void RemoveDeadTemporaries(const fs::path& folder, const std::string& name) {
    const std::string prefix = Prefix(name);
    std::error_code ec;
    for (const fs::directory_entry& e : fs::directory_iterator(folder, ec)) {
        const std::string file = e.path().filename().string();
        if (file.rfind(prefix, 0) != 0) continue;
        char* end = nullptr;
        const long pid = std::strtol(file.c_str() + prefix.size(), &end, 10);
        if (pid <= 0 || *end != '-') continue;
        // Gone for sure only when no process has that number; one we may not
        // signal is alive.
        if (::kill(pid_t(pid), 0) == 0 || errno != ESRCH) continue;
        std::error_code ignored;
        fs::remove_all(e.path(), ignored);
    }
}

bool PendingPath::Resolve(const fs::path& target, bool directory, fs::path& real, std::string& error) {
    std::error_code ec;
    fs::path at = fs::absolute(target, ec);
    if (ec) {
        error = "cannot write " + target.string() + ": " + ec.message();
        return false;
    }
    at = at.lexically_normal();
    if (!at.has_filename() && at.has_relative_path()) at = at.parent_path();  // "frames/", "."
    for (int hops = 0; fs::is_symlink(fs::symlink_status(at, ec)); ++hops) {
        const fs::path to = fs::read_symlink(at, ec);
        if (ec || hops == 40) {
            error = "cannot write " + target.string() + ": " + (ec ? ec.message() : "too many symbolic links");
            return false;
        }
        at = (to.is_absolute() ? to : at.parent_path() / to).lexically_normal();
    }
    const fs::file_type type = fs::status(at, ec).type();
    const fs::file_type wanted = directory ? fs::file_type::directory : fs::file_type::regular;
    if (type != fs::file_type::not_found && type != wanted) {
        error = target.string() + (at == fs::absolute(target, ec).lexically_normal() ? "" : " (" + at.string() + ")") +
                " is " + host::FileKindName(type) + ", not " + (directory ? "a folder" : "a file") +
                "; nothing written";
        return false;
    }
    real = at;
    return true;
}

bool PendingPath::Create(const fs::path& target, bool directory, bool force, std::string& error) {
    shown_ = target;
    directory_ = directory;
    force_ = force;
    if (!Resolve(target, directory, target_, error)) return false;
    std::error_code ec;
    const bool exists = fs::exists(target_, ec);
    if (exists && !directory && !force) {
        error = target.string() + " exists: add --force to replace it";
        return false;
    }
    if (exists && directory && !fs::is_empty(target_, ec)) {
        error = target.string() + " is not empty: give a new or empty folder for the frames";
        return false;
    }
    // An existing folder is the user's, with its owner, permissions and
    // access lists: the frames are gathered in a hidden folder inside it
    // and moved out into it at the end.
    intoExisting_ = directory && exists;
    const fs::path folder = intoExisting_ ? target_ : target_.parent_path();
    const std::string name = intoExisting_ ? std::string("frames") : target_.filename().string();
    RemoveDeadTemporaries(folder, name);
    std::string pattern = (folder / (Prefix(name) + std::to_string(::getpid()) + "-XXXXXX")).string();
    const mode_t mask = ::umask(0);
    ::umask(mask);
    if (directory) {
        if (!::mkdtemp(pattern.data())) {
            error = Why("cannot write", target, errno);
            return false;
        }
        // mkdtemp makes the folder private; a new folder of the user's gets
        // what the user's umask gives.
        if (!intoExisting_) ::chmod(pattern.c_str(), 0777 & ~mask);
    } else {
        const int fd = ::mkstemp(pattern.data());
        if (fd < 0) {
            error = Why("cannot write", target, errno);
            return false;
        }
        ::fchmod(fd, 0666 & ~mask);
        ::close(fd);
    }
    temp_ = pattern;
    return true;
}

bool PendingPath::Commit(std::string& error) {
    if (intoExisting_) {
        std::error_code ec;
        for (const fs::directory_entry& e : fs::directory_iterator(temp_, ec)) {
            if (!RenameNoReplace(e.path(), target_ / e.path().filename())) {
                error = Why("cannot write", shown_ / e.path().filename(), errno);
                return false;
            }
        }
        if (ec || !fs::remove(temp_, ec)) {
            error = "cannot write " + shown_.string() + ": " + (ec ? ec.message() : "a file stayed in " + temp_.string());
            return false;
        }
        temp_.clear();
        return true;
    }
    // A file given with --force replaces what is there now; anything else
    // takes its place only if nothing has come there during the run (a
    // second capture to the same new name, a folder someone made).
    const bool replace = !directory_ && force_;
    if (replace ? std::rename(temp_.c_str(), target_.c_str()) != 0 : !RenameNoReplace(temp_, target_)) {
        const int why = errno;
        error = why == EEXIST ? shown_.string() + " appeared while the capture ran and is left as it is (--force " +
                                    "replaces a file); nothing written"
                              : Why("cannot write", shown_, why);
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
