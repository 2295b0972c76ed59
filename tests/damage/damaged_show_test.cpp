// Whole shows on the virtual host from a folder of the shipped files with one
// of them damaged: every case ends as it names (its message, the exit report,
// or the show running on into the invitation), with exit code 1, inside a
// bound of virtual time, and leaves the folder exactly as it found it. The
// sanitizer build runs the same table.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "effects/effects.h"
#include "host/virtual/virtual_host.h"
#include "main/program.h"
#include "s3m/s3m_writer.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;
constexpr uint16_t kSpace = 0x3920, kEnter = 0x1C0D, kEsc = 0x011B, kA = 0x1E61;
constexpr uint64_t kSecond = host::VirtualHost::kUnitsPerSecond;
// Past every end the script leads to: the invitation is left at 3.6 s and its
// fade takes well under a second.
constexpr uint64_t kBound = 10 * kSecond;

const fs::path kData = fs::path(KESTREL_SOURCE_DIR) / "data";

Bytes Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void Write(const fs::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}


// The folder as the user left it: every entry, a directory as a marker.
std::map<std::string, std::string> Snapshot(const fs::path& dir) {
    std::map<std::string, std::string> entries;
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(dir)) {
        const std::string name = fs::relative(e.path(), dir).string();
        if (e.is_directory()) {
            entries[name] = "<dir>";
        } else if (!e.is_regular_file()) {
            entries[name] = "<not a file>";
        } else {
            const Bytes bytes = Read(e.path());
            entries[name] = std::string(bytes.begin(), bytes.end());
        }
    }
    return entries;
}

using Damage = std::function<void(const fs::path& file)>;

Damage Missing() {
    return [](const fs::path& f) { fs::remove(f); };
}
Damage Empty() {
    return [](const fs::path& f) { Write(f, Bytes{}); };
}
Damage Directory() {
    return [](const fs::path& f) {
        fs::remove(f);
        fs::create_directory(f);
    };
}
// A named pipe nobody writes to: opening it for reading would wait for ever.
Damage NamedPipe() {
    return [](const fs::path& f) {
        fs::remove(f);
        ASSERT_EQ(mkfifo(f.c_str(), 0600), 0);
    };
}
Damage Truncated(size_t size) {
    return [size](const fs::path& f) {
        Bytes bytes = Read(f);
        bytes.resize(std::min(size, bytes.size()));
        Write(f, bytes);
    };
}
Damage FlippedBits(unsigned seed, int count) {
    return [seed, count](const fs::path& f) {
        Bytes bytes = Read(f);
        std::mt19937 random(seed);
        for (int i = 0; i < count; ++i) bytes[random() % bytes.size()] ^= uint8_t(1u << (random() % 8));
        Write(f, bytes);
    };
}
Bytes RandomBytes(size_t size, unsigned seed) {
    Bytes bytes(size);
    std::mt19937 random(seed);
    for (uint8_t& b : bytes) b = uint8_t(random());
    return bytes;
}
Damage Appended(size_t size) {
    return [size](const fs::path& f) {
        Bytes bytes = Read(f);
        const Bytes junk = RandomBytes(size, 50);
        bytes.insert(bytes.end(), junk.begin(), junk.end());
        Write(f, bytes);
    };
}
Damage Replaced(Bytes bytes) {
    return [bytes = std::move(bytes)](const fs::path& f) { Write(f, bytes); };
}
Damage Replaced(const std::string& text) { return Replaced(Bytes(text.begin(), text.end())); }

std::string Lines(int count, const std::string& line) {
    std::string text;
    for (int i = 0; i < count; ++i) text += line + "\n";
    return text;
}

enum class End {
    Runs,          // into the invitation, left with Esc, the report with a frame rate
    Report,        // ends in order before the invitation's frames: the report, no frames
    MessageOnly,   // the message is the last thing printed: no report
};

struct Case {
    std::string name;
    const char* file;
    Damage damage;
    End end;
    std::string message;  // must be printed (empty: none of its own)
};

std::vector<Case> Cases() {
    const size_t archive = fs::file_size(kData / "kestrel.dat");
    const size_t module = fs::file_size(kData / "kestrel.s3m");
    const size_t text = fs::file_size(kData / "kestrel.inv");
    const std::string noFont = "Reading font\nCannot open fonttab.asc\n";
    const std::string noPcx = "Not a PCX file!";
    const std::string noMetrics = "Reading font\n\nERROR!\n Char: 0\nBuy yourself";
    const std::string noModule = "MIDAS error: Module file not found\n";
    const std::string badModule = "MIDAS error: Invalid or unsupported module file\n";
    return {
        {"intact", "kestrel.inv", [](const fs::path&) {}, End::Runs, ""},
        // The archive: pictures at fixed offsets, then the font metrics.
        {"archive missing", "kestrel.dat", Missing(), End::MessageOnly, noFont},
        {"archive empty", "kestrel.dat", Empty(), End::Report, noPcx},
        // Opened, but nothing can be read from it: the font reader finds an
        // empty text, the first picture cannot be read.
        {"archive a directory", "kestrel.dat", Directory(), End::MessageOnly, noFont},
        {"archive a named pipe", "kestrel.dat", NamedPipe(), End::MessageOnly, noFont},
        {"archive cut in the first header", "kestrel.dat", Truncated(100), End::Report, noPcx},
        {"archive cut in the first picture", "kestrel.dat", Truncated(5000), End::Report, noPcx},
        {"archive cut in the middle", "kestrel.dat", Truncated(archive / 2), End::Report, noPcx},
        {"archive cut before the metrics", "kestrel.dat", Truncated(400879), End::Runs, noMetrics},
        {"archive bits flipped, seed 1", "kestrel.dat", FlippedBits(1, 64), End::Runs, ""},
        {"archive bits flipped, seed 2", "kestrel.dat", FlippedBits(2, 64), End::Runs, ""},
        {"archive bits flipped, seed 3", "kestrel.dat", FlippedBits(3, 2000), End::Runs, ""},
        // Junk behind the metrics is read as metrics lines, one message per
        // bad line; 2 MB takes the same path as the 50 MB a user once had,
        // at a cost the sanitizer build can afford in every run.
        {"archive with 2 MB of junk behind", "kestrel.dat", Appended(2 << 20), End::Runs, "\nERROR!\n Char: "},
        // The module.
        {"module missing", "kestrel.s3m", Missing(), End::MessageOnly, noModule},
        {"module empty", "kestrel.s3m", Empty(), End::MessageOnly, badModule},
        {"module a directory", "kestrel.s3m", Directory(), End::MessageOnly, "MIDAS error: Unable to read module file\n"},
        {"module a named pipe", "kestrel.s3m", NamedPipe(), End::MessageOnly,
         "MIDAS error: Unable to read module file\n"},
        {"module cut in its header", "kestrel.s3m", Truncated(40), End::MessageOnly, badModule},
        // Orders and a few instrument headers are a song, silent but whole.
        {"module cut after its header", "kestrel.s3m", Truncated(200), End::Runs, ""},
        {"module cut in the middle", "kestrel.s3m", Truncated(module / 2), End::Runs, ""},
        {"module cut before its end", "kestrel.s3m", Truncated(module - 1), End::Runs, ""},
        {"module bits flipped, seed 1", "kestrel.s3m", FlippedBits(1, 64), End::Runs, ""},
        {"module bits flipped, seed 2", "kestrel.s3m", FlippedBits(2, 2000), End::Runs, ""},
        {"module with 2 MB of junk behind", "kestrel.s3m", Appended(2 << 20), End::Runs, ""},
        {"module of random bytes", "kestrel.s3m", Replaced(RandomBytes(200000, 7)), End::MessageOnly, badModule},
        {"module of one order", "kestrel.s3m", Replaced(testing_support::WriteS3m(testing_support::TestSong({0}, 1))),
         End::Runs, ""},
        // The invitation text.
        {"text missing", "kestrel.inv", Missing(), End::Report, ""},
        {"text empty", "kestrel.inv", Empty(), End::Runs, ""},
        {"text a directory", "kestrel.inv", Directory(), End::Report, ""},
        {"text a named pipe", "kestrel.inv", NamedPipe(), End::Report, ""},
        {"text cut after a byte", "kestrel.inv", Truncated(1), End::Runs, ""},
        {"text cut in the middle", "kestrel.inv", Truncated(text / 2), End::Runs, ""},
        {"text bits flipped", "kestrel.inv", FlippedBits(1, 200), End::Runs, ""},
        {"text with 2 MB of junk behind", "kestrel.inv", Appended(2 << 20), End::Runs, ""},
        {"text of over-long lines", "kestrel.inv", Replaced(Lines(40, std::string(300, 'W'))), End::Runs, ""},
        {"text of 600 lines", "kestrel.inv", Replaced(Lines(600, "Line")), End::Runs, ""},
        {"text of one 1 MB line", "kestrel.inv", Replaced(std::string(1 << 20, 'M')), End::Runs, ""},
        {"text of bytes the font lacks", "kestrel.inv", Replaced(RandomBytes(4000, 9)), End::Runs, ""},
        {"text with NUL bytes", "kestrel.inv", Replaced(std::string("Kestrel\0'98\n\0\0\0\nParty\0\n", 24)),
         End::Runs, ""},
        {"text without a last line end", "kestrel.inv", Replaced(std::string("Kestrel'98\nCome along")), End::Runs,
         ""},
    };
}

TEST(DamagedShow, EveryCaseEndsAsItNamesInsideItsBoundAndLeavesTheFilesAlone) {
    unsetenv("KESTREL_VBE");
    const fs::path previous = fs::current_path();
    const fs::path root = fs::temp_directory_path() / ("kestrel-damage-" + std::to_string(getpid()));
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.name);
        const fs::path dir = root / c.name;
        fs::create_directories(dir);
        for (const char* name : {"kestrel.dat", "kestrel.s3m", "kestrel.inv"})
            fs::copy_file(kData / name, dir / name, fs::copy_options::overwrite_existing);
        c.damage(dir / c.file);
        const auto before = Snapshot(dir);

        host::VirtualHost host;
        host.AddKeyAtSeconds(0.5, kSpace);  // the prompt
        host.AddKeyAtSeconds(1.0, kEnter);  // the sound set-up as it comes
        host.AddKeyAtSeconds(3.0, kA);      // past the logos and the title
        host.AddKeyAtSeconds(3.6, kEsc);    // out of the invitation
        host.SetIdleLimit(2 * kSecond);
        bool overBound = false, invitationFrames = false;
        host.onPicture = [&](const host::Picture&, host::PresentKind kind, uint64_t time) {
            if (effects::CurrentPhase == effects::Phase::Invitation && kind == host::PresentKind::Frame)
                invitationFrames = true;
            if (time > kBound && !overBound) {
                overBound = true;
                host.Mailbox().RequestQuit();
            }
        };
        fs::current_path(dir);
        const int code = kestrel::RunShow(host);
        fs::current_path(previous);

        const std::string& out = host.Stdout();
        const size_t report = out.find("Frames per second: ");
        EXPECT_EQ(code, 1);
        EXPECT_FALSE(overBound) << "still running at " << kBound / kSecond << " s";
        EXPECT_LE(host.Now(), kBound);
        if (!c.message.empty()) {
            EXPECT_NE(out.find(c.message), std::string::npos) << out.substr(0, 2000);
        }
        switch (c.end) {
        case End::Runs:
            EXPECT_TRUE(invitationFrames);
            ASSERT_NE(report, std::string::npos) << out.substr(0, 2000);
            EXPECT_NE(out.substr(report, 27), "Frames per second: 0.000000");
            break;
        case End::Report:
            EXPECT_FALSE(invitationFrames);
            EXPECT_NE(report, std::string::npos) << out.substr(0, 2000);
            break;
        case End::MessageOnly:
            EXPECT_FALSE(invitationFrames);
            EXPECT_EQ(report, std::string::npos);
            EXPECT_TRUE(out.ends_with(c.message)) << out.substr(out.size() > 300 ? out.size() - 300 : 0);
            break;
        }
        EXPECT_EQ(Snapshot(dir), before) << "the show changed the folder";
        fs::remove_all(dir);
    }
    fs::remove_all(root);
}

}  // namespace
