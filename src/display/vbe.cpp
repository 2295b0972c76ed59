// Finding out what the VESA BIOS offers and setting its modes, through DPMI
// as a protected-mode program must.
#include <cstring>

#include "display/display.h"
#include "pc/pc.h"

namespace display {

// After ProbeVbe succeeds, the five far pointers in this block are offsets into VbeStrings.
VbeInfoBlock VbeInfo;
uint8_t VbeStrings[kVbeStringsSize];
bool LinearMode = true;
uint8_t* LinearScreen = nullptr;

namespace {
// ProbeVbe and SetVbeMode share these registers for real-mode interrupts. Each call sets only the
// fields its function reads.
pc::RealModeRegs gRegs;
VideoMode gVideoMode;
// Set only after a full mode switch succeeds; while it is set SetVbeMode refuses, and only
// ResetVbe clears it.
bool gModeSet = false;
int32_t gWantedWidth = 0, gWantedHeight = 0;
uint8_t gWantedBits = 0;

// Reads from the real-mode address space that stop at its end instead of
// running past it.
bool ReadReal(uint32_t flat, uint8_t& byte) {
    if (flat >= pc::kConventionalSize) return false;
    byte = *pc::Phys(flat);
    return true;
}
// Real-mode segment:offset to a flat address, for example C000h:1234h gives C0000h + 1234h =
// C1234h.
uint32_t FarToFlat(uint32_t far) { return (far >> 16) * 16 + (far & 0xFFFF); }

// Appends to VbeStrings, counting what would not fit so the probe can fail
// without ever writing past the area.
struct StringsWriter {
    uint32_t used = 0;
    bool broken = false;
    // Counts even the bytes that do not fit, so Full stays true once anything overflowed.
    void Put(uint8_t byte) {
        if (used < kVbeStringsSize) VbeStrings[used] = byte;
        ++used;
    }
    bool Full() const { return used >= kVbeStringsSize; }
    // Stops at the NUL, when the area is full, or on a read past conventional memory, and returns
    // the start offset. The terminator is stored only if there is room, but an overflow always
    // fails the probe.
    uint32_t CopyString(uint32_t far) {
        const uint32_t start = used;
        uint8_t byte = 0;
        for (uint32_t flat = FarToFlat(far); !Full(); ++flat) {
            if (!ReadReal(flat, byte)) {
                broken = true;
                break;
            }
            if (byte == 0) break;
            Put(byte);
        }
        Put(0);
        return start;
    }
    // Copies the 16-bit entries up to and including the FFFFh end marker.
    uint32_t CopyModeList(uint32_t far) {
        const uint32_t start = used;
        for (uint32_t flat = FarToFlat(far); !Full(); flat += 2) {
            uint8_t lo = 0, hi = 0;
            if (!ReadReal(flat, lo) || !ReadReal(flat + 1, hi)) {
                broken = true;
                break;
            }
            Put(lo);
            Put(hi);
            if (lo == 0xFF && hi == 0xFF) break;
        }
        return start;
    }
};
}  // namespace

const char* VbeString(uint32_t offset) {
    // An offset outside the area gives an empty string, not a pointer past VbeStrings.
    return offset < kVbeStringsSize ? reinterpret_cast<const char*>(VbeStrings + offset) : "";
}

uint16_t VbeModeAt(uint32_t listOffset, int index) {
    const uint32_t at = listOffset + 2u * uint32_t(index);
    // Past the area the list reads as ended. Entries are little-endian: index 3 of a list at
    // offset 0 is built from bytes 6 and 7.
    if (at + 1 >= kVbeStringsSize) return 0xFFFF;
    return uint16_t(VbeStrings[at] | VbeStrings[at + 1] << 8);
}

const VbeInfoBlock* ProbeVbe() {
    uint16_t segment = 0, selector = 0;
    // 20h paragraphs are 512 bytes, one controller block. The "VBE2" signature asks the BIOS for
    // the VBE 2.0 form of the block.
    if (!pc::DpmiAllocDos(0x20, segment, selector)) return nullptr;
    uint8_t* block = pc::Phys(pc::Flat(segment, 0));
    std::memcpy(block, "VBE2", 4);
    gRegs.eax = 0x4F00;
    gRegs.es = segment;
    gRegs.edi = 0;
    const bool called = pc::DpmiRealModeInt(0x10, gRegs);
    // Function 4F00h reports support with 4Fh in AL, and a filled block starts with "VESA".
    if (!called || (gRegs.eax & 0xFF) != 0x4F || std::memcmp(block, "VESA", 4) != 0) {
        pc::DpmiFreeDos(selector);
        return nullptr;
    }
    // The strings are copied before the DOS block is freed, because the far pointers may point
    // into the block itself.
    std::memcpy(&VbeInfo, block, sizeof VbeInfo);

    StringsWriter out;
    VbeInfo.videoModes = out.CopyModeList(VbeInfo.videoModes);
    VbeInfo.oemString = out.CopyString(VbeInfo.oemString);
    // Vendor, product and revision pointers exist only from VBE 2.0; older BIOSes get one shared
    // empty string for all three.
    if (int16_t(VbeInfo.version) >= 0x0200) {
        VbeInfo.oemVendorName = out.CopyString(VbeInfo.oemVendorName);
        VbeInfo.oemProductName = out.CopyString(VbeInfo.oemProductName);
        VbeInfo.oemProductRev = out.CopyString(VbeInfo.oemProductRev);
    } else {
        const uint32_t empty = out.used;
        out.Put(0);
        VbeInfo.oemVendorName = VbeInfo.oemProductName = VbeInfo.oemProductRev = empty;
    }
    // Any overflow or read past conventional memory fails the whole probe, so callers never see
    // partial strings.
    if (out.Full() || out.broken) {
        pc::DpmiFreeDos(selector);
        return nullptr;
    }

    // Some boards of this make claim a VBE they do not have: take them for 1.2.
    if (int16_t(VbeInfo.version) > 0x0200 && std::memcmp(VbeString(VbeInfo.oemString), "VORTEX", 6) == 0)
        VbeInfo.version = 0x0102;

    pc::DpmiFreeDos(selector);
    return &VbeInfo;
}

const VideoMode* SetVbeMode(int32_t width, int32_t height, uint8_t bitsPerPixel) {
    if (gModeSet) return nullptr;
    gWantedWidth = width;
    gWantedHeight = height;
    gWantedBits = bitsPerPixel;
    // The probe is run again here, which refills VbeInfo and VbeStrings before the mode list is
    // scanned.
    if (!ProbeVbe()) return nullptr;

    uint16_t segment = 0, selector = 0;
    if (!pc::DpmiAllocDos(0x20, segment, selector)) return nullptr;
    const uint8_t* info = pc::Phys(pc::Flat(segment, 0));
    auto fail = [selector]() -> const VideoMode* {
        pc::DpmiFreeDos(selector);
        return nullptr;
    };

    uint16_t mode = 0;
    for (int i = 0;; ++i) {
        mode = VbeModeAt(VbeInfo.videoModes, i);
        // The end of the list, or a BIOS refusing 4F01h for any single mode, ends the search
        // rather than skipping that mode.
        if (mode == 0xFFFF) return fail();
        gRegs.eax = 0x4F01;
        gRegs.ebx = 0;
        gRegs.ecx = mode;
        gRegs.es = segment;
        gRegs.edi = 0;
        if (!pc::DpmiRealModeInt(0x10, gRegs) || (gRegs.eax & 0xFF) != 0x4F) return fail();
        // The mode information block holds XResolution at 12h, YResolution at 14h, BitsPerPixel at
        // 19h and the physical base at 28h.
        const int32_t xres = info[0x12] | info[0x13] << 8;
        const int32_t yres = info[0x14] | info[0x15] << 8;
        if (xres == gWantedWidth && yres == gWantedHeight && info[0x19] == gWantedBits) break;
    }
    uint32_t physBase = 0;
    std::memcpy(&physBase, info + 0x28, 4);

    pc::Regs regs;
    regs.eax = 0x4F02;
    // Bit 14 of the mode number asks for the linear frame buffer, and AH is 0 on success.
    regs.ebx = mode | 0x4000u;
    pc::Int10(regs);
    if (regs.ah() != 0) return fail();

    uint8_t* frameBuffer = nullptr;
    if (!pc::DpmiMapPhysical(physBase, 0x003FFFFF, frameBuffer)) return fail();

    regs = {};
    // Function 4F06h with BL=0 sets the logical line length in pixels to the width, so a row is
    // exactly 640 bytes for the copy in PresentFrame640; its result is not checked.
    regs.eax = 0x4F06;
    regs.ebx = 0;
    regs.ecx = uint32_t(gWantedWidth);
    regs.edx = 0;
    pc::Int10(regs);

    gModeSet = true;
    // For example, 8 bits per pixel give 1 byte per pixel.
    gVideoMode = {mode, uint32_t(gWantedWidth), uint32_t(gWantedHeight), gWantedBits, uint32_t(gWantedBits / 8),
                  frameBuffer};
    pc::DpmiFreeDos(selector);
    return &gVideoMode;
}

bool SetHiResMode() {
    // The banked path sets VBE mode 101h without checking it and leaves LinearScreen null, so
    // ClearScreen640 does nothing there.
    if (!LinearMode) {
        pc::Regs regs;
        regs.eax = 0x4F02;
        regs.ebx = 0x0101;
        pc::Int10(regs);
        return true;
    }
    const VideoMode* mode = SetVbeMode(640, 480, 8);
    if (!mode) {
        pc::Print("Could not set 640x480 8bpp mode\n");
        return false;
    }
    LinearScreen = mode->frameBuffer;
    return true;
}

void SetLowResMode() {
    pc::Regs regs;
    // BIOS mode 13h, 320x200 with 256 colours, which PresentFrame320 fills through the video
    // window.
    regs.eax = 0x0013;
    pc::Int10(regs);
}

void SetTextMode() {
    pc::Regs regs;
    regs.eax = 0x0003;
    pc::Int10(regs);
}

// Restores the state at program start, so a later run probes again and may set a mode again.
void ResetVbe() {
    std::memset(&VbeInfo, 0, sizeof VbeInfo);
    std::memset(VbeStrings, 0, sizeof VbeStrings);
    gRegs = {};
    gVideoMode = {};
    gModeSet = false;
    LinearMode = true;
    LinearScreen = nullptr;
}

}  // namespace display
