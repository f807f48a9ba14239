// The Windows 3.1 interface of win16/api.h, as the clipboard hook library calls it, carried out
// by the real KERNEL and USER (calls.h). Two things differ from the simulated system's view:
//
// - The compiler's pointers reach only the module's own data segment, so a locked global block
//   is seen through a view: GlobalLock copies the block into one of kViewCount buffers of the
//   data segment and gives its offset, the last GlobalUnlock copies the buffer back and unlocks
//   the block. A block larger than kViewBytes, or a lock while every view is taken, fails as a
//   lock fails (a null pointer), and the library then leaves the clipboard as it was.
// - The system calls a hook procedure far, with its Pascal arguments and on the stack of the
//   task that takes the key: one far entry (Win16HookEntry) moves to the module's stack and
//   runs the procedure that SetWindowsHookEx was given. A module has one hook procedure.
#include "win16/api.h"

#include <cstdint>

#include "win16rt/calls.h"
#include "win16rt/runtime.h"

namespace {

// A clipboard rewrite holds two blocks locked at once, the old text and the new one; each is at
// most the size of a text the clipboard may hold here. Two views of 16 KiB leave the 64 KiB
// data segment room for the library's globals, its local heap and its stack.
constexpr unsigned kViewCount = 2;
constexpr std::uint16_t kViewBytes = 16384;

// One block seen in the data segment.
struct View {
    HGLOBAL handle;         // 0 while the view is free
    std::uint32_t address;  // the far address of the locked block
    std::uint16_t size;     // bytes copied in, written back at the last unlock
    std::uint16_t locks;    // GlobalLock calls not yet undone
    char bytes[kViewBytes];
};
View views[kViewCount];

// The view of a block, or null.
View* ViewOf(HGLOBAL handle) {
    for (View& view : views) {
        if (handle != 0 && view.handle == handle) {
            return &view;
        }
    }
    return nullptr;
}

HOOKPROC hookProcedure;  // the procedure that Win16HookEntry runs

}  // namespace

// The far entry of the hook procedure: (code, wParam, lParam), LRESULT in DX:AX.
extern "C" LRESULT Win16RunHook(std::int16_t code, WPARAM wParam, LPARAM lParam) {
    return hookProcedure != nullptr ? hookProcedure(code, wParam, lParam) : 0;
}
extern "C" void Win16HookEntry();
asm(R"(
    .include "thunks.s"
    FAR_ENTRY Win16HookEntry, Win16RunHook, lws, 8
)");

HGLOBAL GlobalAlloc(UINT wFlags, DWORD dwBytes) {
    return static_cast<HGLOBAL>(KERNEL_GlobalAlloc(wFlags, dwBytes));
}

LPVOID GlobalLock(HGLOBAL hMem) {
    if (View* view = ViewOf(hMem)) {
        ++view->locks;
        KERNEL_GlobalLock(hMem);
        return view->bytes;
    }
    View* view = nullptr;
    for (View& candidate : views) {
        if (candidate.handle == 0) {
            view = &candidate;
            break;
        }
    }
    if (view == nullptr) {
        return nullptr;
    }
    const DWORD size = KERNEL_GlobalSize(hMem);
    if (size == 0 || size > kViewBytes) {
        return nullptr;
    }
    const std::uint32_t address = KERNEL_GlobalLock(hMem);
    if ((address >> 16) == 0) {
        return nullptr;
    }
    view->handle = hMem;
    view->address = address;
    view->size = static_cast<std::uint16_t>(size);
    view->locks = 1;
    Win16CopyFromFar(view->bytes, address, view->size);
    return view->bytes;
}

BOOL GlobalUnlock(HGLOBAL hMem) {
    if (View* view = ViewOf(hMem); view != nullptr && --view->locks == 0) {
        Win16CopyToFar(view->address, view->bytes, view->size);
        view->handle = 0;
    }
    return static_cast<BOOL>(KERNEL_GlobalUnlock(hMem));
}

DWORD GlobalSize(HGLOBAL hMem) {
    return KERNEL_GlobalSize(hMem);
}

HGLOBAL GlobalFree(HGLOBAL hMem) {
    if (View* view = ViewOf(hMem)) {
        view->handle = 0;  // a block freed while locked: its view goes with it
    }
    return static_cast<HGLOBAL>(KERNEL_GlobalFree(hMem));
}

BOOL UnlockSegment(UINT uSegment) {
    return static_cast<BOOL>(KERNEL_UnlockSegment(uSegment));
}

HHOOK SetWindowsHookEx(std::int16_t idHook, HOOKPROC lpfn, HINSTANCE hInstance, HTASK hTask) {
    hookProcedure = lpfn;
    return USER_SetWindowsHookEx(static_cast<WORD>(idHook), win16rt::FarProcedure(Win16HookEntry),
                                 hInstance, hTask);
}

LRESULT CallNextHookEx(HHOOK hhk, std::int16_t code, WPARAM wParam, LPARAM lParam) {
    return static_cast<LRESULT>(
        USER_CallNextHookEx(hhk, static_cast<WORD>(code), wParam, static_cast<DWORD>(lParam)));
}

BOOL UnhookWindowsHookEx(HHOOK hhk) {
    return static_cast<BOOL>(USER_UnhookWindowsHookEx(hhk));
}

BOOL OpenClipboard(HWND hwnd) {
    return static_cast<BOOL>(USER_OpenClipboard(hwnd));
}

BOOL CloseClipboard() {
    return static_cast<BOOL>(USER_CloseClipboard());
}

BOOL EmptyClipboard() {
    return static_cast<BOOL>(USER_EmptyClipboard());
}

HGLOBAL GetClipboardData(UINT uFormat) {
    return static_cast<HGLOBAL>(USER_GetClipboardData(uFormat));
}

HGLOBAL SetClipboardData(UINT uFormat, HGLOBAL hMem) {
    return static_cast<HGLOBAL>(USER_SetClipboardData(uFormat, hMem));
}
