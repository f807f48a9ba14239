// The KERNEL and USER procedures of the real Windows 3.1 that the 16-bit modules call, by their
// ordinals, each through a far Pascal thunk (calls.cpp, thunks.s). Every result comes back as
// the double word DX:AX; a procedure that gives a word leaves it in the low half. A char
// pointer argument is an offset in the module's data segment, passed far as DS:offset, and is
// never null; a far pointer of the system (a locked block, a procedure) is a DWORD, its
// selector in the high word.
#pragma once

#include <cstdint>

namespace win16rt {

using Word = std::uint16_t;
using Dword = std::uint32_t;

}  // namespace win16rt

extern "C" {

// KERNEL
win16rt::Dword KERNEL_LocalInit(win16rt::Word segment, win16rt::Word start, win16rt::Word end);
win16rt::Dword KERNEL_GlobalAlloc(win16rt::Word flags, win16rt::Dword bytes);
win16rt::Dword KERNEL_GlobalFree(win16rt::Word block);
win16rt::Dword KERNEL_GlobalLock(win16rt::Word block);
win16rt::Dword KERNEL_GlobalUnlock(win16rt::Word block);
win16rt::Dword KERNEL_GlobalSize(win16rt::Word block);
win16rt::Dword KERNEL_UnlockSegment(win16rt::Word segment);
win16rt::Dword KERNEL_WaitEvent(win16rt::Word task);
win16rt::Dword KERNEL_GetProcAddress(win16rt::Word module, const char* name);
win16rt::Dword KERNEL_lclose(win16rt::Word file);
win16rt::Dword KERNEL_lcreat(const char* path, win16rt::Word attributes);
win16rt::Dword KERNEL_lwrite(win16rt::Word file, const char* bytes, win16rt::Word count);
win16rt::Dword KERNEL_LoadLibrary(const char* name);
win16rt::Dword KERNEL_FreeLibrary(win16rt::Word module);

// USER
win16rt::Dword USER_MessageBox(win16rt::Word owner, const char* text, const char* caption,
                               win16rt::Word style);
win16rt::Dword USER_InitApp(win16rt::Word instance);
win16rt::Dword USER_PostQuitMessage(win16rt::Word exitCode);
win16rt::Dword USER_SetFocus(win16rt::Word window);
win16rt::Dword USER_CreateWindow(const char* className, const char* title, win16rt::Dword style,
                                 win16rt::Word x, win16rt::Word y, win16rt::Word width,
                                 win16rt::Word height, win16rt::Word parent, win16rt::Word menu,
                                 win16rt::Word instance, win16rt::Dword parameter);
win16rt::Dword USER_ShowWindow(win16rt::Word window, win16rt::Word show);
win16rt::Dword USER_DestroyWindow(win16rt::Word window);
win16rt::Dword USER_MoveWindow(win16rt::Word window, win16rt::Word x, win16rt::Word y,
                               win16rt::Word width, win16rt::Word height, win16rt::Word repaint);
win16rt::Dword USER_RegisterClass(const void* windowClass);
win16rt::Dword USER_DefWindowProc(win16rt::Word window, win16rt::Word message, win16rt::Word wParam,
                                  win16rt::Dword lParam);
win16rt::Dword USER_GetMessage(void* message, win16rt::Word window, win16rt::Word first,
                               win16rt::Word last);
win16rt::Dword USER_SendMessage(win16rt::Word window, win16rt::Word message, win16rt::Word wParam,
                                win16rt::Dword lParam);
win16rt::Dword USER_TranslateMessage(const void* message);
win16rt::Dword USER_DispatchMessage(const void* message);
win16rt::Dword USER_UpdateWindow(win16rt::Word window);
win16rt::Dword USER_OpenClipboard(win16rt::Word window);
win16rt::Dword USER_CloseClipboard();
win16rt::Dword USER_EmptyClipboard();
win16rt::Dword USER_SetClipboardData(win16rt::Word format, win16rt::Word block);
win16rt::Dword USER_GetClipboardData(win16rt::Word format);
win16rt::Dword USER_SetWindowsHookEx(win16rt::Word type, win16rt::Dword procedure,
                                     win16rt::Word instance, win16rt::Word task);
win16rt::Dword USER_UnhookWindowsHookEx(win16rt::Dword hook);
win16rt::Dword USER_CallNextHookEx(win16rt::Dword hook, win16rt::Word code, win16rt::Word wParam,
                                   win16rt::Dword lParam);

// Calls the far procedure at `procedure` with no argument, or with one word.
win16rt::Dword CallFar(win16rt::Dword procedure);
win16rt::Dword CallFarWord(win16rt::Dword procedure, win16rt::Word argument);

}  // extern "C"
