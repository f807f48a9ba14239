// The DOS layer of the operating system the program is built for, as SystemDos, beside
// InstallBreakHandler, CommandLine, OwnsConsoleAlone and WaitForEnter: DOS itself, the POSIX
// one, or the Windows one.
#pragma once

#if defined(CYR_MSDOS)
#include "dos/msdos.h"
namespace dos {
using SystemDos = MsDos;
}
#elif defined(_WIN32)
#include "dos/win32.h"
namespace dos {
using SystemDos = Win32Dos;
}
#else
#include "dos/posix.h"
namespace dos {
using SystemDos = PosixDos;
}
#endif

#if !defined(_WIN32)
namespace dos {
// Only a Windows console is made for one program and closes with it (win32.h); elsewhere the
// program runs where the user started it, and what it says stays there.
inline bool OwnsConsoleAlone() {
    return false;
}
inline void WaitForEnter(const Dos&) {}
}  // namespace dos
#endif
