// texcopy [FILE]: copies FILE (or standard input) into output.tex, lines cut to 100
// characters.
#include <string>

#include "dos/system.h"
#include "texcopy/texcopy.h"

int main(int argc, char** argv) {
    dos::InstallBreakHandler();
    dos::SystemDos system;
    const std::span<const char* const> arguments(argv + 1, static_cast<std::size_t>(argc - 1));
    if (const auto option = common::ReadStandardOption(arguments);
        option != common::StandardOption::kNone) {
        return texcopy::Answer(system.dos, option);
    }
    return texcopy::Run(system.dos, dos::ProgramCommandTail(argc, argv));
}
