// Small archives made in code, a temporary working directory for them, and a
// virtual PC whose console the tests read.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "resources/font.h"
#include "resources/pcx.h"
#include "support/machine.h"

namespace resource_files {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

inline Bytes PcxHeader(uint8_t version, int xmin, int ymin, int xmax, int ymax, uint8_t manufacturer = 10) {
    Bytes h(128, 0);
    h[0] = manufacturer;
    h[1] = version;
    h[2] = 1;  // RLE
    h[3] = 8;  // bits per pixel
    auto word = [&](int at, int v) {
        h[size_t(at)] = uint8_t(v);
        h[size_t(at) + 1] = uint8_t(v >> 8);
    };
    word(4, xmin);
    word(6, ymin);
    word(8, xmax);
    word(10, ymax);
    h[65] = 1;
    word(66, xmax - xmin + 1);
    return h;
}
inline Bytes PcxHeader(uint8_t version, int width, int height) {
    return PcxHeader(version, 0, 0, width - 1, height - 1);
}

// Plain PCX run-length coding of a whole picture as one stream (runs may cross
// rows), runs of at most 63; bytes of 192 and more always go in a run.
inline Bytes Rle(const Bytes& pixels) {
    Bytes out;
    for (size_t i = 0; i < pixels.size();) {
        size_t n = 1;
        while (i + n < pixels.size() && n < 63 && pixels[i + n] == pixels[i]) ++n;
        if (n > 1 || pixels[i] >= 192) out.push_back(uint8_t(0xC0 | n));
        out.push_back(pixels[i]);
        i += n;
    }
    return out;
}

inline Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

inline void WriteFile(const fs::path& path, const Bytes& bytes) {
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}
inline void WriteFile(const fs::path& path, const std::string& text) {
    WriteFile(path, Bytes(text.begin(), text.end()));
}

inline Bytes ReadFile(const fs::path& path) {
    std::ifstream f(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), {});
}

// Every test in its own empty current directory, since the show opens
// kestrel.dat there, and with nothing loaded.
class ResourcesTest : public ::testing::Test {
protected:
    void SetUp() override {
        static int serial = 0;
        dir_ = fs::temp_directory_path() /
               ("kestrel-resources-" + std::to_string(::getpid()) + "-" + std::to_string(++serial));
        fs::create_directories(dir_);
        previous_ = fs::current_path();
        fs::current_path(dir_);
        resources::ResetResources();
        resources::ResetFont();
        outStart_ = machine_.host.Stdout().size();
    }
    void TearDown() override {
        resources::ResetResources();
        resources::ResetFont();
        fs::current_path(previous_);
        fs::remove_all(dir_);
    }
    // What the show printed since the test began.
    std::string Out() const { return machine_.host.Stdout().substr(outStart_); }
    std::string Err() const { return machine_.host.Stderr(); }
    std::string TakeOut() {
        std::string out = Out();
        outStart_ = machine_.host.Stdout().size();
        return out;
    }
    const fs::path& Dir() const { return dir_; }

    testing_support::Machine machine_;

private:
    fs::path dir_, previous_;
    size_t outStart_ = 0;
};

}  // namespace resource_files
