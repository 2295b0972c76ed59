// Conventional memory and the DPMI services that reach it.
#include <algorithm>
#include <array>
#include <vector>

#include "pc/internal.h"
#include "pc/pc.h"

namespace pc {

namespace {
std::array<uint8_t, kConventionalSize> gMemory;

// DOS memory that DPMI 0100h hands out: what is left of the 640 KB after DOS
// and the program's real-mode stub.
constexpr uint16_t kArenaFirst = 0x1000;
constexpr uint16_t kArenaEnd = 0xA000;

struct DosBlock {
    uint16_t segment;
    uint16_t paragraphs;
    uint16_t selector;
};
std::vector<DosBlock> gBlocks;  // sorted by segment
uint16_t gNextSelector = 0;
DpmiFaults gFaults;
}  // namespace

void ResetMemory() {
    gMemory.fill(0);
    gBlocks.clear();
    gNextSelector = 0x00A7;
    gFaults = {};
}

uint8_t* Conventional() { return gMemory.data(); }

uint8_t* Phys(uint32_t flat) {
    if (flat >= kVideoWindow && flat < kVideoWindow + 0x10000)
        return VideoMemory() + Video().bank * 0x10000u + (flat - kVideoWindow);
    if (flat < kConventionalSize) return gMemory.data() + flat;
    return nullptr;
}

DpmiFaults& Faults() { return gFaults; }

bool DpmiAllocDos(uint16_t paragraphs, uint16_t& segment, uint16_t& selector) {
    if (gFaults.allocFails || paragraphs == 0) return false;
    uint32_t candidate = kArenaFirst;
    auto at = gBlocks.begin();
    for (; at != gBlocks.end(); ++at) {
        if (candidate + paragraphs <= at->segment) break;
        candidate = uint32_t(at->segment) + at->paragraphs;
    }
    if (candidate + paragraphs > kArenaEnd) return false;
    segment = uint16_t(candidate);
    selector = gNextSelector;
    gNextSelector = uint16_t(gNextSelector + 8);
    gBlocks.insert(at, DosBlock{segment, paragraphs, selector});
    return true;
}

bool DpmiFreeDos(uint16_t selector) {
    auto it = std::find_if(gBlocks.begin(), gBlocks.end(),
                           [selector](const DosBlock& b) { return b.selector == selector; });
    if (it == gBlocks.end()) return false;
    gBlocks.erase(it);
    return true;
}

bool DpmiRealModeInt(uint8_t intNo, RealModeRegs& rm) {
    if (gFaults.realModeIntFails) return false;
    Regs regs;
    regs.eax = rm.eax;
    regs.ebx = rm.ebx;
    regs.ecx = rm.ecx;
    regs.edx = rm.edx;
    regs.esi = rm.esi;
    regs.edi = rm.edi;
    regs.es = rm.es;
    switch (intNo) {
    case 0x10: VideoBios(regs); break;
    case 0x16: Int16(regs); break;
    default: return false;
    }
    rm.eax = regs.eax;
    rm.ebx = regs.ebx;
    rm.ecx = regs.ecx;
    rm.edx = regs.edx;
    rm.esi = regs.esi;
    rm.edi = regs.edi;
    rm.es = regs.es;
    return true;
}

bool DpmiMapPhysical(uint32_t phys, uint32_t size, uint8_t*& linear) {
    if (gFaults.mapFails) return false;
    const VbeCard& card = Card();
    // Only the card's linear frame buffer lies above 1 MB on this machine.
    if (!card.present || !card.linearFrameBuffer) return false;
    uint64_t base = card.lfbPhysical;
    // The whole range, last byte included, must lie in video memory.
    if (phys < base || uint64_t(phys) - base + size >= kVideoMemorySize) return false;
    linear = VideoMemory() + (phys - base);
    return true;
}

}  // namespace pc
