// texcopy [FILE]: copies FILE (or standard input) into output.tex, lines cut to 100
// characters.
#include <string>

#include "dos/system.h"
#include "texcopy/texcopy.h"

int main(int argc, char** argv) {
    dos::InstallBreakHandler();
    dos::SystemDos system;
    std::string tail = dos::CommandTail(
        std::span<const char* const>(argv + 1, static_cast<std::size_t>(argc - 1)));
    return texcopy::Run(system.dos, tail);
}
