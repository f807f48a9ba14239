// keytyper [--module NAME] EVENT...: the second process of the keyboard hook tests. It opens a
// window of its own, takes the keyboard focus, types the key events of its command line with
// SendInput and takes them from its queue, as an application that the user types into does.
// EVENT is KEY:down or KEY:up, KEY being ctrl, insert, or a letter or digit.
//
// On standard output it writes one line per key message that reached its window ("down 0x2d"),
// then, with --module, whether that module was loaded into this process by then ("module
// KBDXLAT.dll: loaded"). Exit code 0 when every event arrived, 1 when some did not within the
// time allowed, 2 for a bad command line, 3 when the window could not take the focus.
#include <windows.h>

#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// Time for the typed keys to come back through the system to the window.
constexpr DWORD kArrivalMilliseconds = 10000;

int keyMessagesSeen = 0;

LRESULT CALLBACK WindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_KEYDOWN || message == WM_KEYUP) {
        ++keyMessagesSeen;
        std::printf("%s 0x%02x\n", message == WM_KEYDOWN ? "down" : "up",
                    static_cast<unsigned>(wParam));
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

// Reads KEY:down or KEY:up into a keyboard input; false for anything else.
bool ParseEvent(const std::string& event, INPUT& input) {
    const std::size_t colon = event.find(':');
    if (colon == std::string::npos) {
        return false;
    }
    const std::string key = event.substr(0, colon);
    const std::string action = event.substr(colon + 1);
    input = INPUT{};
    input.type = INPUT_KEYBOARD;
    if (key == "ctrl") {
        input.ki.wVk = VK_CONTROL;
    } else if (key == "insert") {
        input.ki.wVk = VK_INSERT;
        input.ki.dwFlags = KEYEVENTF_EXTENDEDKEY;  // the Insert key of the arrow block
    } else if (key.size() == 1 && std::isalnum(static_cast<unsigned char>(key[0]))) {
        input.ki.wVk = static_cast<WORD>(std::toupper(static_cast<unsigned char>(key[0])));
    } else {
        return false;
    }
    input.ki.wScan = static_cast<WORD>(MapVirtualKeyA(input.ki.wVk, MAPVK_VK_TO_VSC));
    if (action == "up") {
        input.ki.dwFlags |= KEYEVENTF_KEYUP;
    } else if (action != "down") {
        return false;
    }
    return true;
}

// Takes every message waiting in the queue and hands it to its window.
void PumpMessages() {
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::string module;
    std::vector<INPUT> events;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--module" && i + 1 < argc) {
            module = argv[++i];
            continue;
        }
        INPUT input;
        if (!ParseEvent(argument, input)) {
            std::fprintf(stderr, "keytyper: bad event '%s' (KEY:down or KEY:up)\n", argv[i]);
            return 2;
        }
        events.push_back(input);
    }

    const HINSTANCE instance = GetModuleHandleA(nullptr);
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = WindowProcedure;
    windowClass.hInstance = instance;
    windowClass.lpszClassName = "keytyper";
    if (RegisterClassA(&windowClass) == 0) {
        std::fprintf(stderr, "keytyper: cannot register the window class\n");
        return 3;
    }
    const HWND window = CreateWindowA("keytyper", "keytyper", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0,
                                      0, 200, 100, nullptr, nullptr, instance, nullptr);
    if (window == nullptr) {
        std::fprintf(stderr, "keytyper: cannot create a window\n");
        return 3;
    }
    SetForegroundWindow(window);
    SetFocus(window);
    PumpMessages();
    if (GetForegroundWindow() != window || GetFocus() != window) {
        std::fprintf(stderr, "keytyper: the window did not get the keyboard focus\n");
        return 3;
    }

    const UINT sent = SendInput(static_cast<UINT>(events.size()), events.data(), sizeof(INPUT));
    if (sent != events.size()) {
        std::fprintf(stderr, "keytyper: SendInput took %u of %zu events\n", sent, events.size());
        return 1;
    }
    const ULONGLONG deadline = GetTickCount64() + kArrivalMilliseconds;
    while (keyMessagesSeen < static_cast<int>(events.size()) && GetTickCount64() < deadline) {
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
        PumpMessages();
    }
    if (!module.empty()) {
        std::printf("module %s: %s\n", module.c_str(),
                    GetModuleHandleA(module.c_str()) != nullptr ? "loaded" : "not loaded");
    }
    DestroyWindow(window);
    if (std::fflush(stdout) != 0) {
        return 1;
    }
    return keyMessagesSeen == static_cast<int>(events.size()) ? 0 : 1;
}
