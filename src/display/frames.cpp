// Off-screen frames, presentation and the palette.
#include <algorithm>
#include <cstring>
#include <new>

#include "display/display.h"
#include "pc/pc.h"

namespace display {

void ResetVbe();

Frame WorkBuffer;
Frame SpareBuffer;

namespace {
bool Alloc(Frame& frame, size_t pictureBytes) {
    // Zeroed, tail included: the smear reads the two bytes behind a 320x200
    // picture, and the same start gives the same frames on every run.
    uint8_t* block = new (std::nothrow) uint8_t[pictureBytes + kFrameTail]();
    if (!block) return false;
    frame.block = frame.draw = block;
    return true;
}
}  // namespace

bool AllocFrame320(Frame& frame) { return Alloc(frame, kFrame320Bytes); }
bool AllocFrame640(Frame& frame) { return Alloc(frame, kFrame640Bytes); }

void ReleaseFrame(Frame& frame) {
    delete[] frame.block;
    frame.block = nullptr;
}

void UploadPalette(const Palette& palette) {
    pc::OutB(0x3C8, 0);
    pc::OutSB(0x3C9, palette.data(), palette.size());
    pc::PresentPoint(host::PresentKind::Palette);
}

void ShiftBrightness(const Palette& source, int32_t offset, Palette& destination) {
    for (size_t i = 0; i < source.size(); ++i) {
        const uint8_t c = source[i];
        destination[i] = c == 0 ? 0 : uint8_t(std::clamp<int32_t>(int32_t(c) + offset, 0, 63));
    }
}

void FadeOut(const Palette& palette, uint8_t stepDelayMs) {
    Palette working = palette;
    for (int step = 0; step < 64; ++step) {
        for (uint8_t& c : working)
            if (c != 0) --c;
        UploadPalette(working);
        pc::Delay(stepDelayMs);
    }
}

void PresentFrame320(const uint8_t* frame) {
    std::memcpy(pc::Phys(pc::kVideoWindow), frame, kFrame320Bytes);
    pc::PresentPoint(host::PresentKind::Frame);
}

void PresentFrame640(const uint8_t* frame) {
    if (LinearMode) {
        std::memcpy(LinearScreen, frame, kFrame640Bytes);
    } else {
        // The window's granularity and segment are taken for granted: 64 KB at A000h.
        for (uint16_t position = 0; position < 5; ++position) {
            pc::Regs regs;
            regs.eax = 0x4F05;
            regs.ebx = 0;
            regs.edx = position;
            pc::Int10(regs);
            const size_t from = size_t(position) * 0x10000;
            const size_t bytes = position < 4 ? 0x10000 : kFrame640Bytes - from;
            std::memcpy(pc::Phys(pc::kVideoWindow), frame + from, bytes);
        }
    }
    pc::PresentPoint(host::PresentKind::Frame);
}

uint8_t* DirectScreen640() { return LinearMode ? LinearScreen : nullptr; }

void PresentFrame640Direct() { pc::PresentPoint(host::PresentKind::Frame); }

void ClearScreen320() {
    std::memset(pc::Phys(pc::kVideoWindow), 0, kFrame320Bytes);
    pc::PresentPoint(host::PresentKind::Clear);
}

void ClearScreen640() {
    if (!LinearScreen) return;  // only the linear path clears; the banked screen keeps its picture
    std::memset(LinearScreen, 0, kFrame640Bytes);
    pc::PresentPoint(host::PresentKind::Clear);
}

void ResetDisplay() {
    ReleaseFrame(WorkBuffer);
    ReleaseFrame(SpareBuffer);
    WorkBuffer = {};
    SpareBuffer = {};
    ResetVbe();
}

}  // namespace display
