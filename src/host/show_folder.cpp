/*
 * Finds the folder that holds the show's files and keeps the folder the program was started from.
 * FindShowFolder takes a given setting as is; otherwise it looks for kestrel.dat as a regular file
 * in each candidate, checking the current folder either before or after the installed list. The
 * installed list comes from the running program's own path, then a folder set at build time.
 */
#include "host/show_folder.h"

#include <filesystem>

#ifndef KESTREL_SHOW_FOLDER
#define KESTREL_SHOW_FOLDER "kestrel"
#endif

namespace host {

namespace {

namespace fs = std::filesystem;

std::string gStartFolder;

bool HoldsShow(const std::string& folder) {
    std::error_code ec;
    // The error_code overload does not throw: an unreadable or missing folder simply counts as not
    // holding the show.
    return fs::is_regular_file(fs::path(folder) / "kestrel.dat", ec);
}

}  // namespace

std::optional<std::string> FindShowFolder(const char* kestrelData, const std::string& current,
                                          const std::vector<std::string>& installed, bool installedFirst) {
    if (kestrelData && *kestrelData) return std::string(kestrelData);
    if (!installedFirst && HoldsShow(current)) return current;
    for (const std::string& folder : installed) {
        if (HoldsShow(folder)) return folder;
    }
    if (installedFirst && HoldsShow(current)) return current;
    return std::nullopt;
}

std::vector<std::string> InstalledShowFolders() {
    std::vector<std::string> folders;
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    // A program at /usr/bin/kestrel gives /usr/share/kestrel; when the link cannot be read, this
    // entry is left out.
    if (!ec) folders.push_back((self.parent_path().parent_path() / "share" / KESTREL_SHOW_FOLDER).string());
#ifdef KESTREL_INSTALLED_DATA
    folders.push_back(KESTREL_INSTALLED_DATA);
#endif
    return folders;
}

bool InstalledShowComesFirst() {
#ifdef KESTREL_OWN_SHOW
    return true;
#else
    return false;
#endif
}

void SetStartFolder(const std::string& folder) { gStartFolder = folder; }
const std::string& StartFolder() { return gStartFolder; }

}  // namespace host
