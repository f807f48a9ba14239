// A small library for the loader's tests: it keeps what its entry points were given and refuses
// to start when its heap size is 4321.
#include <cstdint>

#include "win16/api.h"

namespace {
constexpr WORD kRefusingHeapSize = 4321;
std::int16_t given[4];  // instance, data segment, heap size, number of WEP calls
}  // namespace

extern "C" {

std::int16_t LIBMAIN(HINSTANCE hInstance, WORD wDataSegment, WORD wHeapSize, LPSTR lpszCmdLine) {
    given[0] = static_cast<std::int16_t>(hInstance);
    given[1] = static_cast<std::int16_t>(wDataSegment);
    given[2] = static_cast<std::int16_t>(wHeapSize);
    return wHeapSize == kRefusingHeapSize || lpszCmdLine == nullptr || *lpszCmdLine != '\0' ? 0 : 1;
}

std::int16_t WEP(std::int16_t) {
    ++given[3];
    return 1;
}

// Gives what LIBMAIN and WEP were given.
std::int16_t GIVEN(std::int16_t which) {
    return which >= 0 && which < 4 ? given[which] : -1;
}

LRESULT HOOK(std::int16_t code, WPARAM wParam, LPARAM lParam) {
    return CallNextHookEx(0, code, wParam, lParam) + 1;
}

// Puts HOOK in the chain for all tasks.
HHOOK SETHOOK(HINSTANCE instance) {
    return SetWindowsHookEx(WH_KEYBOARD, HOOK, instance, 0);
}
}
