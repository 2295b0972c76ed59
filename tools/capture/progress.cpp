/*
 * Draws a single progress line on stderr, which each update overwrites with a carriage return and
 * an erase to the end of the line. It shows the virtual time done, the expected end, the time left
 * and the speed: virtual seconds per wall-clock second since the object was built. Updates are
 * throttled by the wall-clock time kept in the object.
 */
#include "capture/progress.h"

#include <unistd.h>

#include <cstdio>
#include <string>

#include "host/virtual/virtual_host.h"

namespace capture {

namespace {

double UnitsToSeconds(uint64_t units) { return double(units) / double(host::VirtualHost::kUnitsPerSecond); }

std::string Clock(double seconds) {
    if (seconds < 0) seconds = 0;
    // Rounds to the nearest second, and minutes are never folded into hours: 59.6 s gives 60 and
    // so "1:00", and 3725 s gives "62:05".
    const int total = int(seconds + 0.5);
    char text[32];
    std::snprintf(text, sizeof text, "%d:%02d", total / 60, total % 60);
    return text;
}

}  // namespace

ProgressLine::ProgressLine(bool wanted) : shown_(wanted && isatty(STDERR_FILENO)) {}

void ProgressLine::Update(uint64_t time, std::optional<uint64_t> end, bool last) {
    if (!shown_) return;
    const auto now = std::chrono::steady_clock::now();
    // lastShown_ starts at the clock's epoch, so the first update always passes this test.
    if (!last && now - lastShown_ < std::chrono::milliseconds(200)) return;
    lastShown_ = now;
    const double wall = std::chrono::duration<double>(now - start_).count();
    const double done = UnitsToSeconds(time);
    // For example, 30 s of virtual time in 10 s of wall time gives 3.0x. The time left is then the
    // remaining virtual time divided by this speed.
    const double speed = wall > 0 ? done / wall : 0;
    std::string line = "  " + Clock(done);
    // On the last update the expected end and the time left are dropped, because the run is over.
    if (end && !last) {
        line += " / ~" + Clock(UnitsToSeconds(*end)) + " of virtual time";
        if (speed > 0 && *end > time) line += ", " + Clock(UnitsToSeconds(*end - time) / speed) + " left";
    } else {
        line += " of virtual time";
    }
    char rate[48];
    std::snprintf(rate, sizeof rate, ", %.1fx real time", speed);
    line += rate;
    std::fprintf(stderr, "\r%s\033[K%s", line.c_str(), last ? "\n" : "");
    std::fflush(stderr);
}

}  // namespace capture
