// ne-write: makes a Windows 3.1 NE file from a module definition, two segments and symbols.
#include <iostream>
#include <string>
#include <vector>

#include "ne/command.h"

int main(int argc, char** argv) {
    std::vector<std::string> arguments(argv + 1, argv + argc);
    int status = ne::RunNeWrite(arguments, std::cerr);
    std::cerr.flush();
    return status;
}
