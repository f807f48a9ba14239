// The Windows 3.1 interface that the clipboard hook library is written against, on 32-bit
// Windows: the same names, carried by the real system. Win32 is the heir of these USER and
// KERNEL calls, so almost everything is Windows' own; only what Win32 changed is bridged here:
// a hook procedure's code is a 32-bit int called with the system's convention, and a data
// segment is never locked, so UnlockSegment has nothing to undo.
#pragma once

#include <windows.h>

#include <cstdint>

namespace win32 {

// The hook procedure the system calls for a hook procedure of the library's form: the same
// arguments (the hook code narrowed to the 16 bits the library takes) and the same answer.
template <LRESULT (*Procedure)(std::int16_t code, WPARAM wParam, LPARAM lParam)>
LRESULT CALLBACK HookProcedure(int code, WPARAM wParam, LPARAM lParam) {
    return Procedure(static_cast<std::int16_t>(code), wParam, lParam);
}

}  // namespace win32

// Installs a hook whose procedure has the library's form; the system gets the bridge above,
// made for that very procedure, so no address needs to be kept anywhere.
#undef SetWindowsHookEx
#define SetWindowsHookEx(idHook, lpfn, hInstance, dwThreadId) \
    SetWindowsHookExA((idHook), ::win32::HookProcedure<(lpfn)>, (hInstance), (dwThreadId))

// Data segments are not locked on Win32: nothing to undo. Returns FALSE, "no longer locked".
#undef UnlockSegment
inline BOOL UnlockSegment(UINT) {
    return FALSE;
}
