/*
 * Hands the arguments after the program name to pack::Run, standard streams attached.
 */
#include <iostream>

#include "commands.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    return pack::Run(args, std::cout, std::cerr);
}
