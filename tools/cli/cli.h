// The one command-line style of the project's tools, on CLI11: --help prints
// the usage to standard output and ends with 0, --version prints
// "TOOL VERSION" and ends with 0, an unknown option or a missing or surplus
// argument prints what is wrong and the usage to standard error and ends
// with 2. A word that starts with '-' is never taken as a file name unless
// it comes after "--".
#pragma once

#include <CLI/CLI.hpp>

#include <algorithm>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace cli {

constexpr int kExitUsage = 2;

// An App with the project's --help and --version.
inline void Setup(CLI::App& app, const std::string& tool) {
    app.name(tool);
    app.set_version_flag("--version", tool + " " KESTREL_VERSION, "Print the version and exit");
    app.set_help_flag("-h,--help", "Print this help and exit");
    app.get_formatter()->column_width(24);
}

// The same for a subcommand.
inline CLI::App* Command(CLI::App& app, const std::string& name, const std::string& what) {
    CLI::App* c = app.add_subcommand(name, what);
    c->set_help_flag("-h,--help", "Print this help and exit");
    return c;
}

// Parses `args` (without the program's name). Returns nothing when the
// program goes on, otherwise the exit code it ends with; help, version and
// complaints are written to `out` and `err` as the style above says.
inline std::optional<int> Parse(CLI::App& app, const std::vector<std::string>& args, std::ostream& out,
                                std::ostream& err) {
    std::vector<std::string> reversed(args.rbegin(), args.rend());  // CLI11 takes them last first
    try {
        app.parse(reversed);
    } catch (const CLI::CallForHelp&) {
        out << app.help();
        return 0;
    } catch (const CLI::CallForAllHelp&) {
        out << app.help("", CLI::AppFormatMode::All);
        return 0;
    } catch (const CLI::CallForVersion& e) {
        out << e.what() << "\n";
        return 0;
    } catch (const CLI::ParseError& e) {
        // help() gives the usage of the command that was named, if any.
        err << app.get_name() << ": " << e.what() << "\n\n" << app.help();
        return kExitUsage;
    }
    return std::nullopt;
}

}  // namespace cli
