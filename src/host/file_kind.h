// What a path names, in words, for messages that refuse anything but a plain
// file: opening a named pipe blocks until someone writes to it, and a device
// such as /dev/zero never ends.
#pragma once

#include <filesystem>
#include <string>

namespace host {

inline const char* FileKindName(std::filesystem::file_type type) {
    using std::filesystem::file_type;
    switch (type) {
    case file_type::regular: return "a file";
    case file_type::directory: return "a folder";
    case file_type::fifo: return "a named pipe (FIFO)";
    case file_type::character: return "a character device";
    case file_type::block: return "a block device";
    case file_type::socket: return "a socket";
    case file_type::symlink: return "a symbolic link";
    case file_type::not_found: return "not there";
    default: return "not a file";
    }
}

// True when `path` is (or links to) a regular file; otherwise `what` says
// what it is instead ("a folder", "a named pipe (FIFO)", ...).
inline bool IsPlainFile(const std::filesystem::path& path, std::string& what) {
    std::error_code ec;
    const std::filesystem::file_status status = std::filesystem::status(path, ec);
    if (status.type() == std::filesystem::file_type::regular) return true;
    what = ec && status.type() != std::filesystem::file_type::not_found ? ec.message()
                                                                        : FileKindName(status.type());
    return false;
}

}  // namespace host
