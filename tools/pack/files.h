// Whole-file reads and writes that never leave half a file behind.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace pack {

// Reads all of `path` when it is a regular file of at most `limit` bytes.
// On failure returns false and says why in `error` (path included).
bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& bytes, std::string& error,
                   uint64_t limit = 64u << 20);

// Where writing `path` puts the bytes: `path` itself, or for a symbolic link
// the file it points at. False, with `error` saying what it is, when that is
// anything but a file or nothing yet (a device, a named pipe, a folder).
bool ResolveWriteTarget(const std::string& path, std::string& target, std::string& error);

// Writes `bytes` to a new file in the folder of `path`, flushes it to disk and
// renames it over `path` (over the file a symbolic link points at, which
// stays a link). Whatever goes wrong, `path` keeps what it held before (or
// stays absent) and the temporary file is removed. A file that is replaced
// keeps its permissions. Anything but a file is refused.
bool WriteFileAtomically(const std::string& path, std::span<const uint8_t> bytes, std::string& error);

}  // namespace pack
