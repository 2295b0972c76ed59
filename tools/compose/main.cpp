// kestrel-compose [--force] OUT.s3m: writes the intro's music.
#include <exception>
#include <filesystem>
#include <iostream>

#include "cli/cli.h"
#include "compose/song.h"
#include "pack/files.h"

// Parses one required path and an optional --force, letting cli::Parse end the run for help,
// version or a usage error. Without --force it refuses any existing entry at the path;
// symlink_status does not follow links, so a dangling link also counts. The resolved target is
// discarded, since only ResolveWriteTarget's success matters here. The module is then composed and
// written whole with WriteFileAtomically. Any std::exception thrown while composing or writing
// ends with 1, as does each refusal; success prints the byte count and returns 0.
int main(int argc, char** argv) {
    CLI::App app(
        "Composes the intro's music and writes it as an S3M module: orders 0 to 4\n"
        "carry the five logos (row 32 of each starts its melt), order 5 the title.\n"
        "The same bytes on every run.");
    cli::Setup(app, "kestrel-compose");
    std::string path;
    bool force = false;
    app.add_option("OUT.s3m", path, "the module to write")->required();
    app.add_flag("-f,--force", force, "replace OUT.s3m if it exists");
    if (const std::optional<int> end = cli::Parse(app, {argv + 1, argv + argc}, std::cout, std::cerr)) return *end;

    std::error_code ec;
    if (!force && std::filesystem::exists(std::filesystem::symlink_status(path, ec))) {
        std::cerr << "kestrel-compose: " << path << " exists already; --force replaces it\n";
        return 1;
    }
    std::string error;
    if (std::string real; !pack::ResolveWriteTarget(path, real, error)) {
        std::cerr << "kestrel-compose: " << error << "\n";
        return 1;
    }
    try {
        const std::vector<uint8_t> bytes = compose::ComposeKestrel();
        if (!pack::WriteFileAtomically(path, bytes, error)) {
            std::cerr << "kestrel-compose: " << error << "\n";
            return 1;
        }
        std::cout << path << ": " << bytes.size() << " bytes\n";
    } catch (const std::exception& e) {
        std::cerr << "kestrel-compose: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
