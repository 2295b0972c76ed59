#include "main/program.h"

#include <cstdint>

#include "display/display.h"
#include "pc/pc.h"

namespace kestrel {

const char VersionText[] = "v1.2\xE1 - 32bit";
static_assert(sizeof VersionText == 14, "13 bytes of text");

namespace {

void ConsoleDialogue() {
    pc::Print("Kestrel'98 Invitation intro %s\n"
              "Native port by the kestrel project: our own code, music and pictures\n",
              VersionText);

    const display::VbeInfoBlock* info = display::ProbeVbe();
    if (!info) {
        pc::Print("Can't find VESA bios extentions\n");
        pc::Exit(1);
    }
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
    regs.eax = 0x1000;
    pc::Int16(regs);
}

}  // namespace

void RunProgram() {
    ConsoleDialogue();
    // The sound system and the show follow here as they are built.
    pc::Exit(1);
}

int RunShow(host::Host& host) {
    pc::Reset(host);
    display::ResetDisplay();
    try {
        RunProgram();
    } catch (const pc::ProgramExit& exit) {
        return exit.code;
    }
}

}  // namespace kestrel
