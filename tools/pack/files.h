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

// Writes `bytes` to a new file in the folder of `path`, flushes it to disk and
// renames it over `path`. Whatever goes wrong, `path` keeps what it held
// before (or stays absent) and the temporary file is removed. A file that is
// replaced keeps its permissions.
bool WriteFileAtomically(const std::string& path, std::span<const uint8_t> bytes, std::string& error);

}  // namespace pack
