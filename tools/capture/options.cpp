/*
 * Reads the command line with CLI11 into a freshly reset Options, then checks what CLI11 does not:
 * that some output is named, that --size is an even WxH within bounds, and the machine's frame
 * rate from the environment. Help and version end as Done with text for stdout, every refusal as
 * Fail with a one-line reason, and Run comes only when every check has passed.
 */
#include "capture/options.h"

#include <CLI/CLI.hpp>

#include <charconv>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

// The text --help prints above the option list, with its line breaks as written.
constexpr const char* kDescription =
    "Runs the whole show on the virtual PC, in virtual time, and writes OUTPUT: every frame and every sample,\n"
    "in sync by construction, the same bytes on every run, faster than real time. The show's files are found\n"
    "as kestrel finds them: the folder KESTREL_DATA names, else the current directory when it holds them, else\n"
    "the installed share/kestrel; --data names another.\n"
    "\n"
    "OUTPUT's extension picks the container: .mp4 (H.264 and AAC, 48 kHz stereo; the index at the front, so it\n"
    "plays while it downloads), .mkv (the same in Matroska; with --lossless FFV1 and FLAC), .webm (VP9 and\n"
    "Opus), .mov. OUTPUT may be left out when --png or --wav is given.\n"
    "\n"
    "Picture: every mode of the show (320x200, 640x480, text mode) fills the frame at 4:3, scaled sharply as\n"
    "the window does (nearest-neighbour to the largest whole multiple, then linear); another shape is\n"
    "letterboxed. Time: the video runs at the machine's frame rate, KESTREL_FRAME_LIMIT frames a second\n"
    "(70 unless set; 0, the unpaced machine, cannot be recorded); --fps N shows what an N Hz monitor would.\n"
    "\n"
    "Keys: without --keys, the capture answers the prompt, picks 48 kHz in the sound set-up and accepts it,\n"
    "lets the logos and the title run, then in the invitation pages down every 7 seconds and presses Esc 7\n"
    "seconds after the last page; the video ends with the fade-out. A --keys script replaces all of that; a\n"
    "show that the script never ends stops 60 seconds after its last key once the invitation is up.\n"
    "\n"
    "Recorded: from the first logo to the end of the fade-out; --whole from the program's start to its exit\n"
    "report, which stays 3 seconds. Every output is written under a temporary name and renamed when complete:\n"
    "a failure or Ctrl+C leaves nothing behind. A progress line shows on a terminal.";

// Digits, x, digits and nothing else. A number too long for an int is
// refused, not wrapped: "4294968736x1080" is no 1440x1080.
bool ReadSize(std::string_view text, int& width, int& height) {
    // from_chars takes no spaces or plus sign and reports a number out of range instead of
    // wrapping; the x must directly follow the width and the height must run to the end, so
    // "x1080" and "1440x1080 " fail. A minus sign is read, and the caller's bounds then refuse it.
    const char* end = text.data() + text.size();
    const auto [x, widthError] = std::from_chars(text.data(), end, width);
    if (widthError != std::errc() || x == end || (*x != 'x' && *x != 'X')) return false;
    const auto [last, heightError] = std::from_chars(x + 1, end, height);
    return heightError == std::errc() && last == end;
}

}  // namespace

namespace capture {

ParseEnd ParseCommandLine(int argc, const char* const* argv, Options& options, std::string& message) {
    CLI::App app(kDescription, "kestrel-capture");
    app.set_version_flag("--version", "kestrel-capture " KESTREL_VERSION, "Print the version and exit");
    // The column where option descriptions begin in --help.
    app.get_formatter()->column_width(26);

    // Reset first, so nothing from an earlier call carries over into this one.
    options = Options{};
    // Read as text and checked after parsing, so a bad size gets the capture's own message.
    std::string size = "1440x1080";
    app.add_option("OUTPUT", options.output, "The video file to write (.mp4, .mkv, .webm, .mov)");
    app.add_option("--data", options.dataDir,
                   "Directory with kestrel.dat, kestrel.s3m and kestrel.inv, instead of where kestrel finds them")
        ->option_text("DIR");
    app.add_flag("--lossless", options.lossless, "FFV1 and FLAC in Matroska (.mkv): every pixel and sample exact");
    app.add_option("--png", options.pngDir, "Also write every frame as DIR/frame-000001.png, ... (a new or empty DIR)")
        ->option_text("DIR");
    app.add_option("--wav", options.wavPath, "Also write the audio as a 48 kHz stereo 16-bit WAV file")
        ->option_text("FILE");
    app.add_option("--size", size, "Frame size, default 1440x1080 (even numbers)")->option_text("WxH");
    app.add_option("--fps", options.fps, "Frames a second of the video: the picture on screen every 1/N second")
        ->option_text("N")
        ->check(CLI::Range(1, 1000));
    app.add_flag("--crt", options.crt, "The window's CRT look (KESTREL_CRT=1): scan lines and a soft beam");
    app.add_option("--keys", options.keys,
                   "Key script instead of the default: \"SECONDS:KEY,...\" (as KESTREL_KEYS), or @FILE")
        ->option_text("SCRIPT");
    app.add_option("--until", options.until, "End the show at this virtual time, as a closed window would")
        ->option_text("SECONDS")
        ->check(CLI::Validator(
            [](const std::string& text) {
                // strtod must take the whole text and give a value above 0 and at most 1e6: "5s",
                // "" and "0" are refused; an empty string tells CLI11 the value is valid.
                char* end = nullptr;
                const double v = std::strtod(text.c_str(), &end);
                return end != text.c_str() && *end == '\0' && v > 0 && v <= 1e6
                           ? std::string()
                           : "\"" + text + "\" is not a number of seconds above 0";
            },
            "SECONDS"));
    app.add_flag("--whole", options.whole, "Record from the program's start: console and sound set-up included");
    app.add_flag("--force", options.force, "Replace an existing OUTPUT or WAV file");
    app.add_flag("-q,--quiet", options.quiet, "No progress line");
    // An empty group keeps --raw out of --help.
    app.add_option("--raw", options.rawDir, "")->group("");  // raw frames and samples for bench/capture_bench.sh

    // CLI11 signals help and version with exceptions derived from ParseError, so those two are
    // caught before the general one.
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        message = app.help();
        return ParseEnd::Done;
    } catch (const CLI::CallForVersion& e) {
        message = std::string(e.what()) + "\n";
        return ParseEnd::Done;
    } catch (const CLI::ParseError& e) {
        message = std::string(e.what()) + " (see --help)";
        return ParseEnd::Fail;
    }

    auto refuse = [&message](const std::string& why) {
        message = why;
        return ParseEnd::Fail;
    };
    // --raw counts as an output here although --help does not show it.
    if (options.output.empty() && options.pngDir.empty() && options.wavPath.empty() && options.rawDir.empty())
        return refuse("no output: give OUTPUT, --png DIR or --wav FILE (see --help)");
    {
        int w = 0, h = 0;
        // Example: "1441x1080" fails on the odd width, "8x8" on the minimum, and "7680x4322" on
        // the height above 4320.
        if (!ReadSize(size, w, h) || w < 16 || h < 16 || w > 7680 || h > 4320 || w % 2 || h % 2)
            return refuse("--size \"" + size + "\" is not WIDTHxHEIGHT in even numbers from 16x16 to 7680x4320");
        options.width = w;
        options.height = h;
    }
    std::string error;
    // A bad KESTREL_FRAME_LIMIT ends the parse with the reason MachineRateFromEnv gives.
    if (!MachineRateFromEnv(options.machineRate, error)) return refuse(error);
    return ParseEnd::Run;
}

}  // namespace capture
