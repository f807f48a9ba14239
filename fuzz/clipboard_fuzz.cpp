// A clipboard round trip through the Windows 3.1 layer: KBDXLAT loaded by the system's loader
// and hooked to a window, the clipboard filled with an arbitrary text (and another format),
// then arbitrary key events typed. The first byte gives the number of events, that many bytes
// choose them, the next byte chooses whether the text block ends with its zero byte, the rest is
// the text. Properties: the clipboard is converted exactly on the events that complete the
// gesture; after each conversion the clipboard holds only the rule's result for the text before
// it, as a block of its exact length, owned by the window; every key event is passed on; no
// block is left locked or lost.
#include <dlfcn.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "check.h"
#include "models/models.h"
#include "win16/api.h"
#include "win16/system.h"

namespace {

using SetHooksProc = void (*)(HWND wnd);
using RemoveHooksProc = void (*)();

constexpr LRESULT kNextHookAnswer = 0x5EED;

// The hook of another application behind the library: answers every event alike.
LRESULT NextHook(std::int16_t, WPARAM, LPARAM) {
    return kNextHookAnswer;
}

struct Event {
    std::int16_t code;
    WPARAM key;
    LPARAM flags;
};

// The key event a byte chooses: its low three bits the key and action, bit 7 a negative hook
// code, bit 6 HC_NOREMOVE.
Event EventOf(std::uint8_t choice) {
    const std::int16_t code =
        (choice & 0x80) != 0 ? -1 : ((choice & 0x40) != 0 ? HC_NOREMOVE : HC_ACTION);
    switch (choice % 8) {
        case 0:
            return {code, VK_CONTROL, win16sim::kKeyPressed};
        case 1:
            return {code, VK_CONTROL, win16sim::kKeyRepeated};
        case 2:
            return {code, VK_CONTROL, win16sim::kKeyReleased};
        case 3:
            return {code, VK_INSERT, win16sim::kKeyPressed};
        case 4:
            return {code, VK_INSERT, win16sim::kKeyRepeated};
        case 5:
            return {code, VK_INSERT, win16sim::kKeyReleased};
        case 6:
            return {code, 'C', win16sim::kKeyPressed};
        default:
            return {code, 'C', win16sim::kKeyReleased};
    }
}

// The clipboard's text as the system holds it, and the size of its block.
std::string ClipboardText(DWORD& blockSize) {
    for (const auto& format : win16sim::Clipboard().formats) {
        if (format.format == CF_TEXT) {
            blockSize = GlobalSize(format.handle);
            const auto* bytes = static_cast<const char*>(GlobalLock(format.handle));
            std::string text(bytes, blockSize);
            GlobalUnlock(format.handle);
            return text;
        }
    }
    FUZZ_CHECK(false);
    return std::string();
}

// Sets a new block holding the bytes as the clipboard's data in format; the clipboard is open.
void PutOnClipboard(UINT format, const std::string& bytes) {
    const HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE, bytes.size());
    FUZZ_CHECK(block != 0);
    std::memcpy(GlobalLock(block), bytes.data(), bytes.size());
    GlobalUnlock(block);
    FUZZ_CHECK(SetClipboardData(format, block) == block);
}

// The state every event leaves: the clipboard closed, no block locked, every live block one of
// the clipboard's.
void ExpectSettled() {
    FUZZ_CHECK(!win16sim::Clipboard().open);
    for (const auto& block : win16sim::Blocks()) {
        FUZZ_CHECK(block.lockCount == 0);
        FUZZ_CHECK(block.onClipboard);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) {
        return 0;
    }
    const std::size_t eventCount = std::min<std::size_t>(data[0] % 32, size - 2);
    const std::uint8_t* choices = data + 1;
    const bool terminated = (data[1 + eventCount] & 1) == 0;
    std::string text(reinterpret_cast<const char*>(data + 2 + eventCount), size - 2 - eventCount);
    if (terminated) {
        text = text.substr(0, text.find('\0'));
    } else if (text.find('\0') != std::string::npos) {
        return 0;  // a block with a zero byte inside is a terminated text
    }
    if (!terminated && text.empty()) {
        return 0;  // no block of no bytes
    }

    // The library stays mapped from the first input on, though the loader frees it after each:
    // the fuzzer keeps reading the coverage counters of every object it saw loaded. Its globals
    // are left as a load leaves them, since every input ends with the hook removed and Ctrl
    // released.
    static void* const pinned = dlopen(KBDXLAT_PATH, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    FUZZ_CHECK(pinned != nullptr);

    win16sim::Reset();
    const HWND window = CreateWindow("host");
    const HWND other = CreateWindow("editor");
    const HINSTANCE instance = LoadLibrary(KBDXLAT_PATH);
    FUZZ_CHECK(instance >= HINSTANCE_ERROR);
    auto setHooks = reinterpret_cast<SetHooksProc>(GetProcAddress(instance, WORD{2}));
    auto removeHooks = reinterpret_cast<RemoveHooksProc>(GetProcAddress(instance, WORD{3}));
    FUZZ_CHECK(setHooks != nullptr && removeHooks != nullptr);
    // A hook of another application behind the library, which answers every event.
    FUZZ_CHECK(SetWindowsHookEx(WH_KEYBOARD, NextHook, 0, GetCurrentTask()) != 0);
    setHooks(window);

    FUZZ_CHECK(OpenClipboard(other));
    FUZZ_CHECK(EmptyClipboard());
    PutOnClipboard(CF_TEXT, terminated ? text + '\0' : text);
    PutOnClipboard(CF_OEMTEXT, text + '\0');
    FUZZ_CHECK(CloseClipboard());

    // The gesture as the rules give it, beside the library.
    int state = 0;
    int count = 0;
    std::string expected = text;
    bool convertedOnce = false;
    for (std::size_t i = 0; i < eventCount; ++i) {
        const Event event = EventOf(choices[i]);
        bool converts = false;
        if (event.code >= 0) {
            const bool released = (static_cast<std::uint32_t>(event.flags) & 0x80000000u) != 0;
            if (event.key == VK_CONTROL) {
                state = released ? 0 : 1;
                count = released ? 0 : count;
            } else if (event.key == VK_INSERT && state != 0) {
                count += released ? 0 : 1;
                if (count == 2) {
                    count = 0;
                    converts = true;
                }
            }
        }
        FUZZ_CHECK(win16sim::KeyEvent(event.code, event.key, event.flags) == kNextHookAnswer);
        ExpectSettled();
        const auto clipboard = win16sim::Clipboard();
        if (converts && terminated) {
            expected = models::ConvertText(expected);
            convertedOnce = true;
        }
        DWORD blockSize = 0;
        const std::string now = ClipboardText(blockSize);
        if (convertedOnce) {
            FUZZ_CHECK(clipboard.formats.size() == 1);
            FUZZ_CHECK(clipboard.owner == window);
            FUZZ_CHECK(blockSize == expected.size() + 1);
            FUZZ_CHECK(now == expected + '\0');
        } else {
            // Untouched: both formats as they were put there.
            FUZZ_CHECK(clipboard.formats.size() == 2);
            FUZZ_CHECK(clipboard.owner == other);
            FUZZ_CHECK(now == (terminated ? text + '\0' : text));
        }
    }

    win16sim::KeyEvent(HC_ACTION, VK_CONTROL, win16sim::kKeyReleased);
    removeHooks();
    FreeLibrary(instance);
    win16sim::Reset();
    return 0;
}
