// kestrel-pack's commands, callable in-process: each writes its report to
// `out`, its complaints to `err`, and returns the exit code.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace pack {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;  // damage found, input refused, a file not written
constexpr int kExitUsage = 2;   // the command line is wrong

// "01-LogoPicture1" ... "10-BottomLogo": the file name of entry `index` without extension.
std::string EntryFileStem(int index);

int List(const std::string& file, std::ostream& out, std::ostream& err);
int Extract(const std::string& file, const std::string& dir, bool force, std::ostream& out, std::ostream& err);
int Build(const std::string& dir, const std::string& file, bool force, bool strict, std::ostream& out,
          std::ostream& err);

// The command line without the program name.
int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace pack
