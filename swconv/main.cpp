// swconv FILE.TXT: writes FILEsw.TXT, the file's SW 3.0 form.
#include "dos/system.h"
#include "swconv/swconv.h"

int main(int argc, char** argv) {
    dos::InstallBreakHandler();
    dos::SystemDos system;
    const std::span<const char* const> arguments(argv + 1, static_cast<std::size_t>(argc - 1));
    if (const auto option = common::ReadStandardOption(arguments);
        option != common::StandardOption::kNone) {
        return swconv::Answer(system.dos, option);
    }
    return swconv::Run(system.dos, dos::ProgramCommandTail(argc, argv));
}
