// Machine-wide state: the host, the keyboard and clock services, the console,
// present points and the way out.
#include <cstdarg>
#include <cstdio>
#include <string>

#include "pc/bios_font.h"
#include "pc/internal.h"
#include "pc/pc.h"

namespace pc {

namespace {
// Every service below dereferences this pointer, so pc::Reset must run before any of them.
host::Host* gHost = nullptr;
QuitHandler gQuitHandler = nullptr;
// The kQuit request stays set while the handler runs. Its printing and present points call
// CheckQuit again, and this flag keeps them from running the handler a second time.
bool gQuitting = false;

// Bytes the terminal understands as they are; everything else is shown as its
// code page 437 glyph, as the screen shows it.
bool PassesThrough(uint8_t b) { return b == '\n' || b == '\r' || b == '\t' || b == '\a' || b == '\b'; }

void CheckQuit(uint32_t requests) {
    if (!(requests & host::kQuit) || gQuitting) return;
    gQuitting = true;
    if (gQuitHandler) gQuitHandler();
    // The handler is expected not to return. If it does, or none is set, this exit still ends the
    // program.
    Exit(1);
}
}  // namespace

// RunShow catches this exception, which unwinds the show's thread out of any depth of waiting.
[[noreturn]] void Exit(int code) { throw ProgramExit{code}; }

host::Host& Host() { return *gHost; }

void ResetMachine(host::Host& h) {
    gHost = &h;
    gQuitHandler = nullptr;
    gQuitting = false;
}

void SetQuitHandler(QuitHandler handler) { gQuitHandler = handler; }

// The requests are read once. A quit is handled before any picture, and a picture is filled only
// if the host allows this present kind. Presented is called on every pass either way.
void PresentPoint(host::PresentKind kind) {
    host::FrameMailbox& mailbox = gHost->Mailbox();
    if (uint32_t requests = mailbox.Requests()) {
        CheckQuit(requests);
        if ((requests & host::kWantPicture) && gHost->MayServePicture(kind)) {
            Snapshot(mailbox.Fill());
            mailbox.Publish();
        }
    }
    gHost->Presented(kind, &Snapshot);
}

// ---- Keyboard ----------------------------------------------------------------

bool KeyWaiting() {
    // Checking for a quit here lets a loop that only polls for keys still end.
    CheckQuit(gHost->Mailbox().Requests());
    return gHost->Keys().Count() > 0;
}

uint16_t ReadKey() {
    for (;;) {
        CheckQuit(gHost->Mailbox().Requests());
        if (auto key = gHost->Keys().Pop()) return *key;
        // Idle is a present point, so the window keeps getting pictures and quit checks while the
        // program waits.
        Idle();
    }
}

void Int16(Regs& regs) {
    switch (regs.ah()) {
    case 0x00:
    case 0x10: {
        uint16_t key = ReadKey();
        if (regs.ah() == 0x00 && (key & 0xFF) == 0xE0) key &= 0xFF00;  // old function hides grey keys' E0h
        // Only the low 16 bits are replaced: AH gets the scan code and AL the character, and the
        // upper half of eax is kept.
        regs.eax = (regs.eax & 0xFFFF0000u) | key;
        break;
    }
    default:
        break;
    }
}

// ---- Clock -----------------------------------------------------------------

uint32_t Clock() { return uint32_t(gHost->NowNs() / 10'000'000u); }

void Delay(uint32_t ms) {
    gHost->Delay(ms);
    // A quit requested during the wait takes effect as soon as the wait ends.
    CheckQuit(gHost->Mailbox().Requests());
}

void Idle() { PresentPoint(host::PresentKind::Idle); gHost->Idle(); }

// ---- Console -------------------------------------------------------------------

void ConsoleWrite(std::string_view bytes, bool toStderr) {
    // The screen copy gets a CR before each LF for the teletype. The terminal copy passes control
    // bytes through and turns every other byte into its code page 437 glyph.
    std::string utf8, screen;
    utf8.reserve(bytes.size() + 16);
    screen.reserve(bytes.size() + 16);
    for (char c : bytes) {
        uint8_t b = uint8_t(c);
        // The C library hands DOS a CR before every LF.
        if (b == '\n') screen += '\r';
        screen += c;
        if (PassesThrough(b))
            utf8 += char(b);
        else
            utf8 += Cp437ToUtf8(b);
    }
    TeletypeString(screen);
    gHost->ConsoleOut(utf8, toStderr);
    // The Text present point lets the window show the new text and honour a quit.
    PresentPoint(host::PresentKind::Text);
}

void Print(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    // The first call only measures and consumes a copy of the arguments. A negative result leaves
    // the text empty.
    int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string text(n > 0 ? size_t(n) : 0, '\0');
    // size()+1 lets vsnprintf write its terminator onto the string's own closing null.
    if (n > 0) std::vsnprintf(text.data(), text.size() + 1, format, args);
    va_end(args);
    ConsoleWrite(text);
}

void PutLine(const char* text) {
    std::string line(text);
    line += '\n';
    ConsoleWrite(line);
}

void Reset(host::Host& h) { Reset(h, CardFromSettings()); }

void Reset(host::Host& h, const VbeCard& card) {
    ResetMachine(h);
    // The machine comes first, setting the host and clearing the quit handler, then memory, then
    // video.
    ResetMemory();
    ResetVideo(card);
}

}  // namespace pc
