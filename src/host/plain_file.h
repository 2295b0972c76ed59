// The show's files are opened only when they are plain files. A named pipe
// would block the open until someone writes to it, with nothing to end the
// wait (closing the window included); a device such as /dev/zero never ends.
// Anything but a plain file is taken as a file that cannot be opened.
#pragma once

#include <cstdio>

namespace host {

// A read-only descriptor of `path`, or -1 with errno set (EINVAL for what is
// no plain file).
int OpenPlainFile(const char* path);

// The same as a stdio stream in binary mode, or nullptr.
std::FILE* OpenPlainFileStream(const char* path);

}  // namespace host
