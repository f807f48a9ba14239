// texcopy [FILE]: copies FILE (or standard input) into output.tex, lines cut to 100
// characters.
#include <string>

#include "dos/system.h"
#include "texcopy/texcopy.h"

int main(int argc, char** argv) {
    dos::InstallBreakHandler();
    dos::SystemDos system;
    std::string tail = dos::ProgramCommandTail(argc, argv);
    return texcopy::Run(system.dos, tail);
}
