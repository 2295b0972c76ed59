// `kestrel-pack check` on a show folder of the shipped files with one of them
// taken from the input. The first byte picks which: the invitation text, the
// module, the archive's metrics text behind the shipped pictures, or the
// whole archive. The check must end with its verdict, whatever it reads.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "pack/check.h"
#include "pack/files.h"
#include "resources/pcx.h"

namespace fs = std::filesystem;

namespace {

struct Folder {
    fs::path dir = fs::temp_directory_path() / ("kestrel-check-fuzz-" + std::to_string(getpid()));
    std::vector<uint8_t> archive, module, text;
    Folder() {
        fs::remove_all(dir);
        fs::create_directories(dir);
        std::string error;
        const std::string data = KESTREL_SOURCE_DIR "/data/";
        if (!pack::ReadWholeFile(data + "kestrel.dat", archive, error) ||
            !pack::ReadWholeFile(data + "kestrel.s3m", module, error) ||
            !pack::ReadWholeFile(data + "kestrel.inv", text, error))
            abort();
        Put("kestrel.dat", archive);
        Put("kestrel.s3m", module);
        Put("kestrel.inv", text);
    }
    ~Folder() { fs::remove_all(dir); }
    // Plain writes: the whole-file writer's flush to disk would cost more
    // than the check.
    void Put(const char* name, std::span<const uint8_t> bytes) const {
        std::ofstream(dir / name, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Folder* folder = new Folder;
    if (size < 1) return 0;
    const std::span<const uint8_t> input(data + 1, size - 1);
    const int which = data[0] % 4;
    switch (which) {
    case 0: folder->Put("kestrel.inv", input); break;
    case 1: folder->Put("kestrel.s3m", input); break;
    case 2: {
        std::vector<uint8_t> archive(folder->archive.begin(), folder->archive.begin() + resources::kMetricsStart);
        archive.insert(archive.end(), input.begin(), input.end());
        folder->Put("kestrel.dat", archive);
        break;
    }
    default: folder->Put("kestrel.dat", input); break;
    }
    std::ostringstream out, err;
    // Ten minutes of music at most, so that a module made slow by the input
    // costs a second, not the hours check would give an organiser's song.
    const int code = pack::Check(folder->dir.string(), out, err, {.musicLimitSeconds = 600});
    if (code != 0 && code != 1) abort();
    if (code == 1 && out.str().find("problem") == std::string::npos) abort();
    // Back to the shipped file for the next input.
    switch (which) {
    case 0: folder->Put("kestrel.inv", folder->text); break;
    case 1: folder->Put("kestrel.s3m", folder->module); break;
    default: folder->Put("kestrel.dat", folder->archive); break;
    }
    return 0;
}
