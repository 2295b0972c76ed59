// The virtual PC: the few services of a DOS machine with a VGA card and a VESA
// BIOS that the show calls on. State is global and reset by Reset(), so tests
// can run one show after another in the same process.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "host/host.h"

namespace pc {

// ---- Machine -------------------------------------------------------------

// Ends the program with a DOS return code. The show thread's entry catches it.
struct ProgramExit {
    int code;
};
[[noreturn]] void Exit(int code);

// Start the machine on a host: memory cleared, text mode 03h, empty key
// buffer, clock at 0, video BIOS answering as `card` says.
struct VbeCard;
void Reset(host::Host& host, const VbeCard& card);
void Reset(host::Host& host);  // card from the machine settings
host::Host& Host();

// Called once when the host asks the program to end (window closed, Ctrl+C),
// at the next present point or wait. The handler should not return; if it
// does, or none is set, the program exits with code 1.
using QuitHandler = void (*)();
void SetQuitHandler(QuitHandler handler);

// ---- Conventional memory and the physical address space ------------------

constexpr uint32_t kConventionalSize = 0x100000;  // 1 MB real-mode address space
constexpr uint32_t kVideoWindow = 0xA0000;        // graphics window (64 KB)
constexpr uint32_t kTextScreen = 0xB8000;         // colour text memory
constexpr uint32_t kVideoRomSegment = 0xC000;

// Host pointer for a real-mode flat address below 1 MB. A0000h..AFFFFh is the
// VGA window into video memory (the current bank in VESA banked modes).
uint8_t* Phys(uint32_t flat);
inline uint32_t Flat(uint16_t segment, uint16_t offset) { return uint32_t(segment) * 16 + offset; }
uint8_t* Conventional();  // the 1 MB array itself

// ---- DPMI ------------------------------------------------------------------

// 50-byte register block of DPMI 0300h.
#pragma pack(push, 1)
struct RealModeRegs {
    uint32_t edi, esi, ebp, reserved, ebx, edx, ecx, eax;
    uint16_t flags, es, ds, fs, gs, ip, cs, sp, ss;
};
#pragma pack(pop)
static_assert(sizeof(RealModeRegs) == 50);

// 0100h: allocate `paragraphs` of DOS memory. False (carry) when there is no
// room; `segment` and `selector` are set on success.
bool DpmiAllocDos(uint16_t paragraphs, uint16_t& segment, uint16_t& selector);
// 0101h: free by selector. False for an unknown selector.
bool DpmiFreeDos(uint16_t selector);
// 0300h: simulate real-mode interrupt `intNo` with `regs` (CX = 0 stack words).
// False (carry) when the interrupt has no handler.
bool DpmiRealModeInt(uint8_t intNo, RealModeRegs& regs);
// 0800h: map `size` + 1 bytes at physical address `phys`. False when nothing
// of the machine lies there. `linear` receives the host pointer.
bool DpmiMapPhysical(uint32_t phys, uint32_t size, uint8_t*& linear);

// Test seam: make the next DPMI calls of a kind fail.
struct DpmiFaults {
    bool allocFails = false;
    bool realModeIntFails = false;
    bool mapFails = false;
};
DpmiFaults& Faults();

// ---- BIOS interrupts from protected mode ----------------------------------

struct Regs {
    uint32_t eax = 0, ebx = 0, ecx = 0, edx = 0, esi = 0, edi = 0;
    uint16_t es = 0;
    uint16_t ax() const { return uint16_t(eax); }
    uint8_t al() const { return uint8_t(eax); }
    uint8_t ah() const { return uint8_t(eax >> 8); }
};
void Int10(Regs& regs);  // video BIOS, including VBE
void Int16(Regs& regs);  // keyboard BIOS

// ---- Keyboard ----------------------------------------------------------------

// DOS 0Bh: is a keystroke waiting? Does not take it.
bool KeyWaiting();
// int 16h function 10h: take one keystroke (scan code high, character low),
// waiting for one if the buffer is empty.
uint16_t ReadKey();

// ---- Clock -----------------------------------------------------------------

// Run-time clock: 100 counts a second since start.
uint32_t Clock();
// Wait `ms` milliseconds.
void Delay(uint32_t ms);
// One turn of a wait loop that polls a key or the tick counter.
void Idle();

// ---- Ports -----------------------------------------------------------------

void OutB(uint16_t port, uint8_t value);
void OutSB(uint16_t port, const uint8_t* data, size_t count);  // rep outsb
uint8_t InB(uint16_t port);

// ---- Console (DOS standard output and standard error) -----------------------

// Bytes as the C library hands them to DOS: "\n" reaches the screen as CR LF.
// Every byte is mirrored to the host's terminal in UTF-8.
void ConsoleWrite(std::string_view bytes, bool toStderr = false);
void Print(const char* format, ...) __attribute__((format(printf, 1, 2)));
void PutLine(const char* text);  // the line and a line end

// ---- Presentation ----------------------------------------------------------

// The show has changed what the screen shows. Hands a picture to the host if it
// asked for one, and ends the program if the host asked for that.
void PresentPoint(host::PresentKind kind);

}  // namespace pc
