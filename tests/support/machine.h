// A virtual PC on a virtual host, fresh for every test.
#pragma once

#include "host/virtual/virtual_host.h"
#include "pc/pc.h"
#include "pc/video.h"

namespace testing_support {

struct Machine {
    host::VirtualHost host;
    explicit Machine(const pc::VbeCard& card = pc::Vbe20Card()) { pc::Reset(host, card); }
};

inline void SetBiosMode(uint16_t ax) {
    pc::Regs regs;
    regs.eax = ax;
    pc::Int10(regs);
}

}  // namespace testing_support
