// swconv FILE.TXT: writes FILEsw.TXT, the file's SW 3.0 form.
#include "dos/system.h"
#include "swconv/swconv.h"

int main(int argc, char** argv) {
    dos::InstallBreakHandler();
    dos::SystemDos system;
    const dos::CommandLine commandLine(argc, argv);
    if (const auto option = common::StandardOptionOf(commandLine.onlyArgument());
        option != common::StandardOption::kNone) {
        return swconv::Answer(system.dos, option);
    }
    return swconv::Run(system.dos, commandLine.firstArgument());
}
