// KBDXLAT, the clipboard changing library. A host loads it and calls SETHOOKS with one of its
// windows; from then on every keyboard event of the system passes through KEYBHOOKPROC. When the
// user holds Ctrl and presses Insert for the second time, the text on the clipboard is replaced
// by the code page 1251 letters that its SW Unicode escapes ("\UNICODE{0x...}") stand for, one
// letter for each escape and nothing else; a text without escapes is put back unchanged.
//
// The library shows no message and reports no error from any entry point. Every entry point
// works on the one set of globals below, whichever task calls it.
#include <cstring>

#include "kbdxlat/convert_text.h"
#include "win16/api.h"

// On Windows and on the real Windows 3.1 (KBDXLAT.DLL, built with KBDXLAT_NE) the gesture's
// conversion waits for the release of the Insert key that completed it: a program that copies
// its selection on Ctrl+Insert (every edit control does) has handled that key press by then,
// so its copy no longer overwrites the converted text.
#if defined(_WIN32) || defined(KBDXLAT_NE)
#define KBDXLAT_CONVERT_ON_RELEASE
#endif

namespace {

// Bit 31 of a key event's lParam: the key is being released.
constexpr DWORD kKeyReleasedBit = 0x80000000u;

// The library's globals, all zero when it is loaded.
HINSTANCE hInst;     // the library's instance, set by LIBMAIN
HHOOK hKeybHook;     // the hook handle that SetWindowsHookEx returned
BOOL bHooked;        // 1 while the library counts itself hooked
std::int16_t state;  // 1 after a Ctrl key-down, 0 after a Ctrl key-up
std::int16_t count;  // Insert key-downs seen while state is 1; 0 or 1 between two events
HWND hwnd;           // the window given to SETHOOKS, for which the clipboard is opened
#ifdef KBDXLAT_CONVERT_ON_RELEASE
std::int16_t pending;  // 1 from a completed gesture to the release of its Insert
#endif

}  // namespace

#ifdef _WIN32
// On 32- and 64-bit Windows the rewrite itself leaves a clipboard without escapes whole and
// writes the letters in every text format (convert_clipboard_win32.cpp).
void CONVERTCLIPBOARD(HWND wnd);
#endif

namespace {

#ifndef _WIN32
// Replaces the clipboard's text by its conversion, for the window wnd, and leaves the text as
// the only format. When the clipboard cannot be opened, holds no zero-terminated CF_TEXT, or the
// new block cannot be allocated or locked, the clipboard is left as it was (and closed again if
// this call opened it).
void CONVERTCLIPBOARD(HWND wnd) {
    if (!OpenClipboard(wnd)) {
        return;
    }
    const HGLOBAL hText = GetClipboardData(CF_TEXT);
    const auto* lpszText = hText != 0 ? static_cast<LPCSTR>(GlobalLock(hText)) : nullptr;
    if (lpszText == nullptr) {
        CloseClipboard();
        return;
    }
    // A block without a zero byte is no text: reading it as one would run past its end.
    if (std::memchr(lpszText, '\0', GlobalSize(hText)) == nullptr) {
        GlobalUnlock(hText);
        CloseClipboard();
        return;
    }
    const DWORD length = CONVERTTEXT(lpszText, nullptr, 0);
    const HGLOBAL hData = GlobalAlloc(GMEM_DDESHARE | GMEM_MOVEABLE, length + 1);
    auto* lpszClip = hData != 0 ? static_cast<LPSTR>(GlobalLock(hData)) : nullptr;
    if (lpszClip == nullptr) {
        if (hData != 0) {
            GlobalFree(hData);
        }
        GlobalUnlock(hText);
        CloseClipboard();
        return;
    }
    CONVERTTEXT(lpszText, lpszClip, length + 1);
    GlobalUnlock(hData);
    GlobalUnlock(hText);
    EmptyClipboard();
    if (SetClipboardData(CF_TEXT, hData) == 0) {
        GlobalFree(hData);  // the clipboard did not take the block over
    }
    CloseClipboard();
}
#endif

// The hook procedure: applies the gesture to one keyboard event, then passes the event on
// unchanged and returns the next hook's answer as it came. A negative code changes nothing.
LRESULT KEYBHOOKPROC(std::int16_t code, WPARAM wParam, LPARAM lParam) {
    if (code >= 0) {
        const bool released = (static_cast<DWORD>(lParam) & kKeyReleasedBit) != 0;
        if (wParam == VK_CONTROL) {
            if (released) {
                state = 0;
                count = 0;
            } else {
                state = 1;
            }
        } else if (wParam == VK_INSERT && state != 0) {
            if (!released) {
                ++count;
            }
            if (count == 2) {
                count = 0;
#ifdef KBDXLAT_CONVERT_ON_RELEASE
                pending = 1;
#else
                CONVERTCLIPBOARD(hwnd);
#endif
            }
        }
#ifdef KBDXLAT_CONVERT_ON_RELEASE
        // The Insert of a completed gesture is released, with Ctrl held or not.
        if (wParam == VK_INSERT && released && pending != 0) {
            pending = 0;
            CONVERTCLIPBOARD(hwnd);
        }
#endif
    }
    return CallNextHookEx(hKeybHook, code, wParam, lParam);
}

}  // namespace

extern "C" {

// The library's initialisation, run once by the loader: unlocks the data segment that setting
// up the local heap left locked, keeps the instance and lets the load succeed.
std::int16_t LIBMAIN(HINSTANCE hInstance, [[maybe_unused]] WORD wDataSegment, WORD wHeapSize,
                     [[maybe_unused]] LPSTR lpszCmdLine) {
    if (wHeapSize != 0) {
        UnlockSegment(static_cast<UINT>(-1));
    }
    hInst = hInstance;
    return 1;
}

// The exit procedure, called before the library is unloaded. It does nothing else: in
// particular the hook stays, so the host must call REMOVEHOOKS first.
std::int16_t WEP([[maybe_unused]] std::int16_t bSystemExit) {
    return 1;
}

// Installs the keyboard hook for all tasks and keeps wnd as the window for which the clipboard
// is opened. Does nothing while the library counts itself hooked, whatever window is given.
void SETHOOKS(HWND wnd) {
    if (bHooked != 0) {
        return;
    }
    hKeybHook = SetWindowsHookEx(WH_KEYBOARD, KEYBHOOKPROC, hInst, 0);
    bHooked = 1;
    hwnd = wnd;
}

#ifdef _WIN32
// Installs the keyboard hook for the one thread threadId (of any process of the library's kind)
// and keeps wnd as the window for which the clipboard is opened; gives the hook's handle, null
// when the system refused it, which the caller removes with UnhookWindowsHookEx. A thread's
// hooks are called before the hooks of all threads, so a 32-bit companion of a 64-bit host
// hooks each 32-bit program this way, ahead of the 64-bit library's hook for all threads that
// such a program cannot load. The hooks share the gesture's state with the global one; bHooked
// and hKeybHook are left alone (the system passes a key on to the next hook whatever handle
// CallNextHookEx is given).
HHOOK HOOKTHREAD(HWND wnd, DWORD threadId) {
    hwnd = wnd;
    return SetWindowsHookEx(WH_KEYBOARD, KEYBHOOKPROC, hInst, threadId);
}
#endif

// Takes the keyboard hook away again; does nothing when the library does not count itself
// hooked. The Ctrl state and the Insert count stay as they are.
void REMOVEHOOKS() {
    if (bHooked != 0) {
        UnhookWindowsHookEx(hKeybHook);
        bHooked = 0;
    }
}

}  // extern "C"
