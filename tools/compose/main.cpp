// kestrel-compose OUT.s3m: writes the intro's music.
#include <cstdio>
#include <exception>

#include "compose/song.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: kestrel-compose OUT.s3m\n");
        return 2;
    }
    try {
        const std::vector<uint8_t> bytes = compose::ComposeKestrel();
        if (!testing_support::WriteFile(argv[1], bytes)) {
            std::fprintf(stderr, "kestrel-compose: cannot write %s\n", argv[1]);
            return 1;
        }
        std::printf("%s: %zu bytes\n", argv[1], bytes.size());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kestrel-compose: %s\n", e.what());
        return 1;
    }
    return 0;
}
