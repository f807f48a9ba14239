// texcopy [FILE]: copies FILE (or standard input) into output.tex, lines cut to 100
// characters.
#include "dos/system.h"
#include "texcopy/texcopy.h"

int main(int argc, char** argv) {
    dos::InstallBreakHandler();
    dos::SystemDos system;
    const dos::CommandLine commandLine(argc, argv);
    if (const auto option = common::StandardOptionOf(commandLine.onlyArgument());
        option != common::StandardOption::kNone) {
        return texcopy::Answer(system.dos, option);
    }
    return texcopy::Run(system.dos, commandLine.firstArgument());
}
