// A virtual PC with the display's state as at program start.
#pragma once

#include "display/display.h"
#include "support/machine.h"

namespace testing_support {

struct DisplayMachine : Machine {
    explicit DisplayMachine(const pc::VbeCard& card = pc::Vbe20Card()) : Machine(card) { display::ResetDisplay(); }
    ~DisplayMachine() { display::ResetDisplay(); }
};

}  // namespace testing_support
