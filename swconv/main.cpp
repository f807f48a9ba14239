// swconv FILE.TXT: writes FILEsw.TXT, the file's SW 3.0 form.
#include "dos/system.h"
#include "swconv/swconv.h"

int main(int argc, char** argv) {
    dos::InstallBreakHandler();
    dos::SystemDos system;
    std::string tail = dos::ProgramCommandTail(argc, argv);
    return swconv::Run(system.dos, tail);
}
