// The DOS layer of the operating system the program is built for, as SystemDos, beside
// InstallBreakHandler and CommandLine: DOS itself, the POSIX one, or the Windows one.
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
