// USER of the simulated system: windows as handles, the keyboard hook chain and the clipboard.
#include <algorithm>

#include "state.h"
#include "win16/api.h"

using win16sim::Api;
using win16sim::detail::Begin;
using win16sim::detail::End;
using win16sim::detail::Note;
using win16sim::detail::ShouldFail;
using win16sim::detail::TheState;

namespace {

// Finds a format on the clipboard.
std::vector<win16sim::ClipboardFormat>::iterator FindFormat(UINT format) {
    auto& clipboard = TheState().clipboard;
    // SetClipboardData keeps one entry for a format, so the first match is the only one. The
    // iterator is good until the list next changes.
    return std::find_if(clipboard.begin(), clipboard.end(),
                        [format](const auto& entry) { return entry.format == format; });
}

// Hands a block back from the clipboard to the system and frees it.
void FreeClipboardBlock(HGLOBAL handle) {
    auto& blocks = TheState().blocks;
    auto block = blocks.find(handle);
    // A handle that is no longer in the table is skipped. GlobalFree refuses blocks on the
    // clipboard, so this goes through DropBlock, which does not look at that mark.
    if (block != blocks.end()) {
        win16sim::detail::DropBlock(block);
    }
}

}  // namespace

HWND CreateWindow(LPCSTR lpszWindowName) {
    auto& state = TheState();
    HWND window = 0;
    // An ordered failure uses up no handle, and 0 is the answer both then and when FreeHandle
    // finds none. A null name is stored as empty text.
    if (!ShouldFail(Api::CreateWindow)) {
        window = win16sim::detail::FreeHandle(state.windows, state.nextWindow);
        if (window != 0) {
            state.windows.emplace(
                window, win16sim::detail::Window{lpszWindowName != nullptr ? lpszWindowName : ""});
        }
    }
    Note(Api::CreateWindow, 0, 0, window);
    return window;
}

BOOL DestroyWindow(HWND hwnd) {
    auto& state = TheState();
    BOOL destroyed = FALSE;
    if (state.windows.erase(hwnd) != 0) {
        destroyed = TRUE;
        // Left open for a window that is gone, the clipboard would refuse every other window. The
        // data itself stays, now without an owner.
        if (state.clipboardOpen && state.clipboardOpenedBy == hwnd) {
            state.clipboardOpen = false;
            state.clipboardOpenedBy = 0;
        }
        if (state.clipboardOwner == hwnd) {
            state.clipboardOwner = 0;
        }
    }
    Note(Api::DestroyWindow, hwnd, 0, destroyed);
    return destroyed;
}

BOOL IsWindow(HWND hwnd) {
    return TheState().windows.count(hwnd) != 0 ? TRUE : FALSE;
}

HHOOK SetWindowsHookEx(std::int16_t idHook, HOOKPROC lpfn, HINSTANCE hInstance, HTASK hTask) {
    auto& state = TheState();
    HHOOK handle = 0;
    const bool fromLibrary =
        std::any_of(state.modules.begin(), state.modules.end(),
                    [hInstance](const auto& module) { return module.instance == hInstance; });
    const bool taskKnown = hTask == 0 || hTask == GetCurrentTask();
    // ShouldFail comes first so that a call with bad arguments still counts towards an ordered
    // failure. A hook for the current task may live anywhere, but one for all tasks (hTask 0)
    // needs the instance of a loaded module.
    if (!ShouldFail(Api::SetWindowsHookEx) && idHook == WH_KEYBOARD && lpfn != nullptr &&
        taskKnown && (hTask != 0 || fromLibrary)) {
        handle = state.nextHook++;
        // New hooks go to the front, because KeyEvent starts there and the chain runs from newest
        // to oldest.
        state.hooks.insert(state.hooks.begin(),
                           win16sim::detail::Hook{handle, idHook, lpfn, hInstance, hTask});
    }
    Note(Api::SetWindowsHookEx, static_cast<std::uint16_t>(idHook), hInstance, handle);
    return handle;
}

LRESULT CallNextHookEx(HHOOK hhk, std::int16_t code, WPARAM wParam, LPARAM lParam) {
    auto& hooks = TheState().hooks;
    // The record is opened before the next hook runs, so the log shows this call ahead of those
    // made inside it.
    const std::size_t record = Begin(Api::CallNextHookEx, hhk, wParam);
    LRESULT answer = 0;
    auto current = std::find_if(hooks.begin(), hooks.end(),
                                [hhk](const auto& hook) { return hook.handle == hhk; });
    // An unknown handle and the last hook both answer 0. The first test must come first, since
    // end() + 1 is not a valid position.
    if (current != hooks.end() && current + 1 != hooks.end()) {
        // The procedure is copied out and the iterator is not used after the call, because a hook
        // may add or remove hooks while it runs.
        HOOKPROC next = (current + 1)->procedure;
        answer = next(code, wParam, lParam);
    }
    End(record, answer);
    return answer;
}

BOOL UnhookWindowsHookEx(HHOOK hhk) {
    auto& hooks = TheState().hooks;
    auto hook = std::find_if(hooks.begin(), hooks.end(),
                             [hhk](const auto& entry) { return entry.handle == hhk; });
    BOOL removed = FALSE;
    if (hook != hooks.end()) {
        hooks.erase(hook);
        removed = TRUE;
    }
    Note(Api::UnhookWindowsHookEx, hhk, 0, removed);
    return removed;
}

BOOL OpenClipboard(HWND hwnd) {
    auto& state = TheState();
    BOOL opened = FALSE;
    // Window 0 may open the clipboard too. The holder may open it again, but this is not counted:
    // one CloseClipboard ends it however often it was opened.
    if (!ShouldFail(Api::OpenClipboard) && (hwnd == 0 || IsWindow(hwnd)) &&
        (!state.clipboardOpen || state.clipboardOpenedBy == hwnd)) {
        state.clipboardOpen = true;
        state.clipboardOpenedBy = hwnd;
        opened = TRUE;
    }
    Note(Api::OpenClipboard, hwnd, 0, opened);
    return opened;
}

BOOL CloseClipboard() {
    auto& state = TheState();
    // The old state is read before it is cleared, since it is the answer. Data and owner survive
    // the close.
    const BOOL closed = state.clipboardOpen ? TRUE : FALSE;
    state.clipboardOpen = false;
    state.clipboardOpenedBy = 0;
    Note(Api::CloseClipboard, 0, 0, closed);
    return closed;
}

BOOL EmptyClipboard() {
    auto& state = TheState();
    BOOL emptied = FALSE;
    if (state.clipboardOpen) {
        // The blocks are freed while the entries still hold their handles, and then the entries
        // go. The opener becomes the owner, which is 0 if no window was named.
        for (const auto& entry : state.clipboard) {
            FreeClipboardBlock(entry.handle);
        }
        state.clipboard.clear();
        state.clipboardOwner = state.clipboardOpenedBy;
        emptied = TRUE;
    }
    Note(Api::EmptyClipboard, 0, 0, emptied);
    return emptied;
}

HGLOBAL GetClipboardData(UINT uFormat) {
    auto& state = TheState();
    HGLOBAL handle = 0;
    // The handle stays the clipboard's: GlobalFree refuses it, and it dies when the format is
    // replaced or the clipboard is emptied.
    if (state.clipboardOpen) {
        auto entry = FindFormat(uFormat);
        if (entry != state.clipboard.end()) {
            handle = entry->handle;
        }
    }
    Note(Api::GetClipboardData, uFormat, 0, handle);
    return handle;
}

HGLOBAL SetClipboardData(UINT uFormat, HGLOBAL hMem) {
    auto& state = TheState();
    HGLOBAL answer = 0;
    auto block = state.blocks.find(hMem);
    if (state.clipboardOpen && uFormat != 0 && block != state.blocks.end()) {
        auto entry = FindFormat(uFormat);
        // Setting the same block again changes nothing. Taken as a replacement, it would free the
        // very block that is being set.
        if (entry != state.clipboard.end() && entry->handle == hMem) {
            answer = hMem;
        } else if (!block->second.onClipboard) {
            // The mark keeps the block from being set under a second format and from being freed
            // by the caller. On a refusal it is not set, so the block remains the caller's.
            block->second.onClipboard = true;
            if (entry != state.clipboard.end()) {
                // The old handle is saved before the entry is overwritten, and its block is freed
                // once the entry names the new one. The format keeps its place in the list.
                const HGLOBAL old = entry->handle;
                entry->handle = hMem;
                FreeClipboardBlock(old);
            } else {
                state.clipboard.push_back(win16sim::ClipboardFormat{uFormat, hMem});
            }
            answer = hMem;
        }
    }
    Note(Api::SetClipboardData, uFormat, hMem, answer);
    return answer;
}

std::int16_t CountClipboardFormats() {
    // Counting works on a closed clipboard too, unlike reading or listing the formats.
    const auto count = static_cast<std::int16_t>(TheState().clipboard.size());
    Note(Api::CountClipboardFormats, 0, 0, count);
    return count;
}

UINT EnumClipboardFormats(UINT uFormat) {
    auto& state = TheState();
    UINT next = 0;
    if (state.clipboardOpen) {
        // Formats come in the order they were first set. With CF_TEXT and CF_OEMTEXT set, 0 gives
        // CF_TEXT, CF_TEXT gives CF_OEMTEXT, and that gives 0. A format that is not there also
        // gives 0.
        if (uFormat == 0) {
            next = state.clipboard.empty() ? 0 : state.clipboard.front().format;
        } else {
            auto entry = FindFormat(uFormat);
            if (entry != state.clipboard.end() && entry + 1 != state.clipboard.end()) {
                next = (entry + 1)->format;
            }
        }
    }
    Note(Api::EnumClipboardFormats, uFormat, 0, next);
    return next;
}

HWND GetClipboardOwner() {
    const HWND owner = TheState().clipboardOwner;
    Note(Api::GetClipboardOwner, 0, 0, owner);
    return owner;
}
