/*
 * Runs the program on the virtual PC, from the console dialogue through sound startup, the logo
 * sequence and the invitation screen to the exit report. Every way out goes through pc::Exit,
 * which throws ProgramExit. RunShow catches it and returns its code, and first resets all global
 * state so shows can run one after another. gMusicPlaying is set once the music is playing, so a
 * quit request knows whether to end through EndShow. Effects reach the end through Shutdown, which
 * RunShow installs.
 */
#include "main/program.h"

#include <cstring>

#include "display/display.h"
#include "effects/effects.h"
#include "effects/invitation.h"
#include "effects/logo.h"
#include "effects/tables.h"
#include "pc/pc.h"
#include "resources/font.h"
#include "resources/pcx.h"
#include "sound/music.h"
#include "soundsystem/soundsystem.h"

namespace kestrel {

const char VersionText[] = "v1.2\xE1 - 32bit";
// Four text bytes, one escaped byte and eight text bytes make 13 plus the terminator. The check
// fails if the hex escape ever swallows a following character.
static_assert(sizeof VersionText == 14, "13 bytes of text");

namespace {

// This flag is set only after PlayModule succeeds and is cleared by EndShow and RunShow. OnQuit
// reads it.
bool gMusicPlaying = false;

void ConsoleDialogue() {
    pc::Print("Kestrel'98 Invitation intro %s\n"
              "Native port by the kestrel project: our own code, music and pictures\n",
              VersionText);

    const display::VbeInfoBlock* info = display::ProbeVbe();
    if (!info) {
        pc::Print("Can't find VESA bios extentions\n");
        pc::Exit(1);
    }
    // Version 0x0200 and up keeps the linear frame buffer. Anything lower switches the display to
    // page flipping.
    if (int16_t(info->version) >= 0x0200) {
        pc::Print("VBE2.0 found, using LFB!\n");
    } else {
        pc::Print("VESA bios extention 2.0 not found!\nUsing pageflipping mode\nPLEASE LOAD UNIVBE!\n\nPress a key.");
        display::LinearMode = false;
        // Only looks: the key stays in the buffer and answers the next prompt too.
        while (!pc::KeyWaiting()) pc::Idle();
    }

    pc::Print("\n\nArrow keys and PGUP & PGDOWN scroll\nESC quits\n\nPress any key.\n");
    pc::Regs regs;
    // AH = 10h, so Int16 takes a key and waits for one. This is the answer to "Press any key."
    regs.eax = 0x1000;
    pc::Int16(regs);
}

void PrintExitReport(float framesPerSecond) {
    pc::Print("Kestrel'98 invitation intro %s\n"
              "Native port to C++20 on a virtual PC by the kestrel project\n"
              "Pictures, music and text made anew with the project's own tools\n"
              "Frames per second: %f!\n",
              VersionText, double(framesPerSecond));
    pc::Print("\nCredits:\n"
              "Code:      the kestrel project\n"
              "Music:     the kestrel composer tool\n"
              "Graphics:  main logo by the kestrel picture tools\n"
              "           smaller logo by the kestrel picture tools\n"
              "           gas mask pictures: none here, our own art instead\n"
              "           other graphics by the kestrel picture tools\n"
              "+ Sound:   the kestrel sound system on libopenmpt\n");
    pc::Print("\nFor more information:\n"
              "http://kestrel98.example.org/\n"
              "party@kestrel98.example.org\n"
              "\n"
              "http://code.kestrel98.example.org/\n"
              "code@kestrel98.example.org\n");
}

// The window was closed or Ctrl+C pressed: end as Esc would, or, before the
// music plays, as the console dialogue's own exits do.
void OnQuit() {
    // EndShow never returns, because it throws through pc::Exit, so the Close and Exit below run
    // only when the music had not started yet.
    if (gMusicPlaying) EndShow();
    soundsystem::Close();
    pc::Exit(1);
}

}  // namespace

float FramesPerSecond(int64_t frames, uint32_t hundredths) {
    // hundredths comes from pc::Clock, at 100 counts a second. For example, 350 frames in 500
    // hundredths gives 350 / 5.0 = 70 frames per second.
    if (hundredths == 0) return 0.0f;  // no time at all: a defined rate, not nan or inf
    return float(frames / (hundredths / 100.0));
}

void Shutdown(bool immediate) {
    if (!immediate) {
        pc::Regs regs;
        // This reads a key through function 10h and blocks until one comes. AH then holds the scan
        // code.
        regs.eax = 0x1000;
        pc::Int16(regs);
        if ((regs.ax() >> 8) != 0x01) return;  // only Esc; the character does not count
    }
    EndShow();
}

void EndShow() {
    // The steps run in this order: the module is stopped before it is freed, and the timer is
    // removed before the sound system closes. Any failure leaves through SoundErrorExit.
    if (!soundsystem::StopModule(sound::PlayHandle)) sound::SoundErrorExit();
    if (!soundsystem::FreeModule(sound::ModuleHandle)) sound::SoundErrorExit();
    if (!soundsystem::RemoveTimer()) sound::SoundErrorExit();
    if (!soundsystem::Close()) sound::SoundErrorExit();
    gMusicPlaying = false;

    // The rate is measured from the FrameClockStart set in RunProgram, so the dialogue and loading
    // time do not count.
    const float fps = FramesPerSecond(effects::FrameCount, pc::Clock() - effects::FrameClockStart);
    display::SetTextMode();
    display::ReleaseFrame(display::WorkBuffer);
    display::ReleaseFrame(display::SpareBuffer);
    PrintExitReport(fps);
    pc::Exit(1);
}

void PrepareTablesAndFont() {
    // The sound system is already running here, since StartSound calls this, so it is closed
    // before the exit.
    if (!display::AllocFrame320(display::WorkBuffer) || !display::AllocFrame320(display::SpareBuffer)) {
        pc::Print("Out of memory!\nThis intro requires 8mb ram\n");
        soundsystem::Close();
        pc::Exit(1);
    }
    display::SetLowResMode();
    pc::Print("Creating precalc tables\n");
    effects::BuildTables();
    pc::Print("Reading font\n");
    if (!resources::ReadFontMetrics()) {
        // The reader has said why; the sound system is closed before leaving.
        soundsystem::Close();
        pc::Exit(1);
    }
    pc::Print("Buy yourself a real horse man!\n");
    display::ClearScreen320();
    std::memset(display::WorkBuffer.draw, 0, display::kFrame320Bytes);
    std::memset(display::SpareBuffer.draw, 0, display::kFrame320Bytes);
}

void StartSound() {
    soundsystem::Startup();
    if (!soundsystem::SetupScreen()) {
        // A false return with no error code means the user left the setup screen, not a failure.
        if (soundsystem::LastError() != 0) sound::SoundErrorExit();
        pc::Print("User exit!\n");
        pc::Exit(1);
    }
    display::SetLowResMode();
    soundsystem::MeasureRefresh();  // measured, as the sound system wants, and not used
    display::SetTextMode();
    pc::PutLine("Initializing MIDAS Digital Audio System");
    if (!soundsystem::Init()) sound::SoundErrorExit();
    pc::PutLine("Loading music");
    sound::ModuleHandle = soundsystem::LoadModule("kestrel.s3m");
    if (!sound::ModuleHandle) sound::SoundErrorExit();
    // The tables and font are built after the module has loaded and before the timer and playback
    // start.
    PrepareTablesAndFont();
    if (!soundsystem::StartTimer(70000, true, &sound::TickCallback, nullptr, nullptr)) sound::SoundErrorExit();
    sound::PlayHandle = soundsystem::PlayModule(sound::ModuleHandle, true);
    if (!sound::PlayHandle) sound::SoundErrorExit();
    // This flag is set only after PlayModule succeeds, so a quit during loading exits without
    // EndShow.
    gMusicPlaying = true;
}

void RunProgram() {
    ConsoleDialogue();
    StartSound();
    // The frame clock starts just before the first effect, so the reported rate covers only the
    // effects.
    effects::FrameClockStart = pc::Clock();
    effects::RunLogoSequence();
    display::ReleaseFrame(display::SpareBuffer);
    effects::RunInvitationScreen();
    EndShow();
}

int RunShow(host::Host& host) {
    // pc::Reset clears the quit handler, so SetQuitHandler must come after it.
    pc::Reset(host);
    display::ResetDisplay();
    sound::ResetMusicClock();
    soundsystem::Reset();
    resources::ResetResources();
    resources::ResetFont();
    effects::ResetEffects();
    effects::SetShutdown(&Shutdown);
    gMusicPlaying = false;
    pc::SetQuitHandler(&OnQuit);
    // A ProgramExit sets the code. Any other exception leaves this function uncaught.
    int code = 1;
    try {
        RunProgram();
    } catch (const pc::ProgramExit& exit) {
        code = exit.code;
    }
    // Nothing of the sound system outlives the show, whichever way it ended.
    soundsystem::Reset();
    resources::ResetResources();
    return code;
}

}  // namespace kestrel
