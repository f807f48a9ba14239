// The DOS layer of the operating system the program is built for, as SystemDos, beside
// InstallBreakHandler and ProgramCommandTail: the POSIX one, or the Windows one.
#pragma once

#ifdef _WIN32
#include "dos/win32.h"
namespace dos {
using SystemDos = Win32Dos;
}
#else
#include "dos/posix.h"
namespace dos {
using SystemDos = PosixDos;

// The command tail of the program's arguments after its name: on POSIX their bytes as they
// are, joined by blanks.
inline std::string ProgramCommandTail(int argumentCount, char** argumentValues) {
    return CommandTail(std::span<const char* const>(
        argumentValues + (argumentCount > 0 ? 1 : 0),
        static_cast<std::size_t>(argumentCount > 0 ? argumentCount - 1 : 0)));
}
}  // namespace dos
#endif
