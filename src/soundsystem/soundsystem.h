// The sound system: plays an S3M module with libopenmpt through the host's
// audio output, runs the timer callbacks and the interactive set-up screen.
// Operations report failure by returning false or a zero handle; LastError()
// then tells why and ErrorText() says it in words.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace soundsystem {

enum Error : int {
    kOk = 0,
    kNotStarted,
    kNotInitialised,
    kAlreadyInitialised,
    kOutOfMemory,
    kFileNotFound,
    kFileUnreadable,
    kInvalidModule,
    kBadHandle,
    kTimerInstalled,
    kTimerNotInstalled,
    kDeviceFailed,
    kTimerFailed,
    kErrorCount
};

// What the set-up screen chooses. Nothing of it is stored between runs.
struct Settings {
    int device = 0;           // index into the device list; the last entry is "No sound"
    int rate = 44100;         // 48000, 44100, 22050 or 11025
    bool stereo = true;
    int interpolation = 2;    // filter taps: 1 none, 2 linear, 4 cubic, 8 eight-tap
    int bufferMs = 40;        // 20, 40, 80 or 160
};

// The device list the set-up screen offers: the host's playback devices, with
// the system default first when there is any, and "No sound" last.
struct DeviceChoice {
    std::string label;
    std::string hostName;     // "" for the system default
    bool silent = false;      // "No sound"
};

struct Status {
    uint32_t position;        // index in the order list
    uint32_t pattern;
    uint32_t row;
    uint32_t syncValue;       // S3M has no sync command: always 0
    uint32_t loopCount;       // times the song has started over
};

using Handle = uint32_t;      // 0 is no handle
using TimerFunction = void (*)();

// First call; cannot fail.
bool Startup();
// The interactive set-up screen in text mode. True: accepted. False: left
// with Esc (LastError() 0) or failed. Leaves a blank text screen.
bool SetupScreen();
// Thousandths of a hertz of the display's refresh (70 Hz for the VGA modes).
uint32_t MeasureRefresh();
bool Init();
Handle LoadModule(const char* fileName);
// Three callbacks at `rateMilliHz`; only the first is called on this machine
// (there is no retrace to sync the other two to). Null entries are allowed.
bool StartTimer(uint32_t rateMilliHz, bool displaySync, TimerFunction preRetrace, TimerFunction inRetrace,
                TimerFunction postRetrace);
Handle PlayModule(Handle module, bool loop);
// What is audible now.
bool GetPlayStatus(Handle play, Status& status);
bool StopModule(Handle play);
bool FreeModule(Handle module);
bool RemoveTimer();
bool Close();
int LastError();
const char* ErrorText(int code);

// ---- Below: for the set-up screen, tests and tools --------------------------

std::vector<DeviceChoice> DeviceChoices();
Settings& CurrentSettings();
// The set-up screen's own loop, on a given list; true on Enter.
bool RunSetupMenu(const std::vector<DeviceChoice>& devices, Settings& settings);
// Back to the state before Startup (closes whatever is open).
void Reset();

}  // namespace soundsystem
