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
    // Started with no file in a console window of its own, as by a double click: the window
    // would close with the usage line before it is read.
    if (commandLine.firstArgument().empty() && dos::OwnsConsoleAlone()) {
        const int status = swconv::Introduce(system.dos);
        dos::WaitForEnter(system.dos);
        return status;
    }
    return swconv::Run(system.dos, commandLine.firstArgument());
}
