// The far Pascal thunks of calls.h, one per procedure; the linker keeps only those a module
// calls, so each module imports just its own procedures. The ordinals are the modules' export
// numbers in Windows 3.1.
#include "win16rt/calls.h"

asm(R"(
    .include "thunks.s"
    FAR_CALL KERNEL_LocalInit, KERNEL, 4, www
    FAR_CALL KERNEL_GlobalAlloc, KERNEL, 15, wl
    FAR_CALL KERNEL_GlobalFree, KERNEL, 17, w
    FAR_CALL KERNEL_GlobalLock, KERNEL, 18, w
    FAR_CALL KERNEL_GlobalUnlock, KERNEL, 19, w
    FAR_CALL KERNEL_GlobalSize, KERNEL, 20, w
    FAR_CALL KERNEL_UnlockSegment, KERNEL, 24, w
    FAR_CALL KERNEL_WaitEvent, KERNEL, 30, w
    FAR_CALL KERNEL_GetProcAddress, KERNEL, 50, wp
    FAR_CALL KERNEL_lclose, KERNEL, 81, w
    FAR_CALL KERNEL_lcreat, KERNEL, 83, pw
    FAR_CALL KERNEL_lwrite, KERNEL, 86, wpw
    FAR_CALL KERNEL_LoadLibrary, KERNEL, 95, p
    FAR_CALL KERNEL_FreeLibrary, KERNEL, 96, w

    FAR_CALL USER_MessageBox, USER, 1, wppw
    FAR_CALL USER_InitApp, USER, 5, w
    FAR_CALL USER_PostQuitMessage, USER, 6, w
    FAR_CALL USER_SetFocus, USER, 22, w
    FAR_CALL USER_CreateWindow, USER, 41, pplwwwwwwwl
    FAR_CALL USER_ShowWindow, USER, 42, ww
    FAR_CALL USER_DestroyWindow, USER, 53, w
    FAR_CALL USER_MoveWindow, USER, 56, wwwwww
    FAR_CALL USER_RegisterClass, USER, 57, p
    FAR_CALL USER_DefWindowProc, USER, 107, wwwl
    FAR_CALL USER_GetMessage, USER, 108, pwww
    FAR_CALL USER_SendMessage, USER, 111, wwwl
    FAR_CALL USER_TranslateMessage, USER, 113, p
    FAR_CALL USER_DispatchMessage, USER, 114, p
    FAR_CALL USER_UpdateWindow, USER, 124, w
    FAR_CALL USER_OpenClipboard, USER, 137, w
    FAR_CALL USER_CloseClipboard, USER, 138, n
    FAR_CALL USER_EmptyClipboard, USER, 139, n
    FAR_CALL USER_SetClipboardData, USER, 141, ww
    FAR_CALL USER_GetClipboardData, USER, 142, w
    FAR_CALL USER_SetWindowsHookEx, USER, 291, wlww
    FAR_CALL USER_UnhookWindowsHookEx, USER, 292, l
    FAR_CALL USER_CallNextHookEx, USER, 293, lwwl

    FAR_CALL_POINTER CallFar, n
    FAR_CALL_POINTER CallFarWord, w
)");
