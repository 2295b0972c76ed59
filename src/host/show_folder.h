// Where the show's files are. The show opens kestrel.dat, kestrel.s3m and
// kestrel.inv by bare name from the current folder, as it always did; an
// installed program started from any other folder first moves into the
// folder that holds them.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace host {

// `kestrelData` (the KESTREL_DATA setting) when given, whatever it holds;
// else `current` when it holds kestrel.dat; else the first of `installed`
// that does. With `installedFirst`, `installed` before `current`. Nothing
// when none holds the show.
std::optional<std::string> FindShowFolder(const char* kestrelData, const std::string& current,
                                          const std::vector<std::string>& installed, bool installedFirst = false);

// The installed share/kestrel (share/kestrel-NAME for a program built for
// someone's own show): next to the program's own bin/ first (an install into
// any prefix), then the folder the build was configured for.
std::vector<std::string> InstalledShowFolders();

// A program built for someone's own show is that show wherever it is started
// from: its installed files come before the current folder's.
bool InstalledShowComesFirst();

// The folder the program was started from, before any move: where the user
// expects screenshots to land.
void SetStartFolder(const std::string& folder);
const std::string& StartFolder();

}  // namespace host
