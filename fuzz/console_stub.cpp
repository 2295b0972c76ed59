// The fuzz targets run the resources code without a virtual PC: the console
// formats its messages as usual and drops them.
#include <cstdarg>
#include <cstdio>
#include <string_view>

#include "pc/pc.h"

namespace pc {

void ConsoleWrite(std::string_view bytes, bool toStderr) {
    (void)bytes;
    (void)toStderr;
}

void Print(const char* format, ...) {
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
}

}  // namespace pc
