// keytyper [--module NAME] [--wait-module NAME] [--edit TEXT] EVENT...: the second process of
// the keyboard hook tests. It opens a window of its own, takes the keyboard focus, types the
// key events of its command line with SendInput and takes them from its queue, as an
// application that the user types into does. EVENT is KEY:down or KEY:up, KEY being ctrl,
// shift, insert, or a letter or digit. With --edit the keys go to an edit control in the window
// that holds TEXT (UTF-8), all of it selected, as a user selects a text before copying it.
// With --wait-module it first presses and releases Shift, a key of no gesture, until the
// system has loaded the hook library NAME into it, which it does when a hook of that library
// is called: for a hook installed on its thread once it has the focus (as the 32-bit companion
// of a 64-bit host does), which comes a moment later. The presses are not reported.
//
// On standard output it writes one line per key message that reached its window ("down 0x2d"),
// then, with --module, whether that module was loaded into this process by then ("module
// KBDXLAT.dll: loaded"), and with --edit the control's text at the end in UTF-8 ("edit: ...").
// Exit code 0 when every event arrived, 1 when some did not within the time allowed, 2 for a
// bad command line, 3 when the window could not take the focus, 4 when the library to wait for
// was not loaded within the time allowed.
#include <windows.h>

#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// Time for the typed keys to come back through the system to the window.
constexpr DWORD kArrivalMilliseconds = 10000;

// Time for the window to come to the foreground and take the focus.
constexpr DWORD kFocusMilliseconds = 5000;

int keyMessagesSeen = 0;
bool reportKeys = true;  // false while waiting for a hook library: those keys are not reported

// Converts between UTF-8 and UTF-16; an empty text for an empty or malformed one.
std::wstring Wide(const std::string& text) {
    const int length =
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(),
                        length);
    return wide;
}
std::string Narrow(const std::wstring& wide) {
    const int length = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                           nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), text.data(), length,
                        nullptr, nullptr);
    return text;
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
    } else if (key == "shift") {
        input.ki.wVk = VK_SHIFT;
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

// Takes every message waiting in the queue and hands it to its window, counting the key
// messages on the way, whichever of the program's windows has the focus.
void PumpMessages() {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_KEYDOWN || message.message == WM_KEYUP) {
            ++keyMessagesSeen;
            if (reportKeys) {
                std::printf("%s 0x%02x\n", message.message == WM_KEYDOWN ? "down" : "up",
                            static_cast<unsigned>(message.wParam));
            }
        }
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

// Brings window to the foreground with the keyboard focus on focus; false when it does not get
// them within the time allowed. Under Wine the first request now and then does not hold (seen
// once in a while when tests start typing programs one after the other), so it is made again
// until it does.
bool TakeFocus(HWND window, HWND focus) {
    const ULONGLONG deadline = GetTickCount64() + kFocusMilliseconds;
    for (;;) {
        SetForegroundWindow(window);
        SetFocus(focus);
        PumpMessages();
        if (GetForegroundWindow() == window && GetFocus() == focus) {
            return true;
        }
        if (GetTickCount64() >= deadline) {
            return false;
        }
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
    }
}

// Types the key events and waits, taking the messages, until all of them have arrived; false
// when the system did not take them all or the time allowed ran out first.
bool TypeAndWait(std::vector<INPUT>& events) {
    keyMessagesSeen = 0;
    const UINT sent = SendInput(static_cast<UINT>(events.size()), events.data(), sizeof(INPUT));
    if (sent != events.size()) {
        std::fprintf(stderr, "keytyper: SendInput took %u of %zu events\n", sent, events.size());
        return false;
    }
    const ULONGLONG deadline = GetTickCount64() + kArrivalMilliseconds;
    while (keyMessagesSeen < static_cast<int>(events.size()) && GetTickCount64() < deadline) {
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
        PumpMessages();
    }
    return keyMessagesSeen == static_cast<int>(events.size());
}

// Presses and releases Shift until the library module is loaded into this process; false when
// it is not within the time allowed. Tells on standard error how many presses it took.
bool WaitForModule(const std::string& module) {
    std::vector<INPUT> shift(2);
    if (!ParseEvent("shift:down", shift[0]) || !ParseEvent("shift:up", shift[1])) {
        return false;
    }
    reportKeys = false;
    const ULONGLONG deadline = GetTickCount64() + kArrivalMilliseconds;
    int presses = 0;
    while (GetModuleHandleA(module.c_str()) == nullptr && GetTickCount64() < deadline) {
        ++presses;
        if (!TypeAndWait(shift)) {
            break;
        }
    }
    reportKeys = true;
    if (GetModuleHandleA(module.c_str()) == nullptr) {
        std::fprintf(stderr, "keytyper: %s was not loaded after %d presses of Shift\n",
                     module.c_str(), presses);
        return false;
    }
    std::fprintf(stderr, "keytyper: %s loaded after %d presses of Shift\n", module.c_str(),
                 presses);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::string module;
    std::string waitModule;
    bool edit = false;
    std::string editText;
    std::vector<INPUT> events;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--module" && i + 1 < argc) {
            module = argv[++i];
            continue;
        }
        if (argument == "--wait-module" && i + 1 < argc) {
            waitModule = argv[++i];
            continue;
        }
        if (argument == "--edit" && i + 1 < argc) {
            edit = true;
            editText = argv[++i];
            continue;
        }
        INPUT input;
        if (!ParseEvent(argument, input)) {
            std::fprintf(stderr, "keytyper: bad event '%s' (KEY:down or KEY:up)\n", argv[i]);
            return 2;
        }
        events.push_back(input);
    }

    const HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = DefWindowProcW;
    windowClass.hInstance = instance;
    windowClass.lpszClassName = L"keytyper";
    if (RegisterClassW(&windowClass) == 0) {
        std::fprintf(stderr, "keytyper: cannot register the window class\n");
        return 3;
    }
    const HWND window = CreateWindowW(L"keytyper", L"keytyper", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0,
                                      0, 200, 100, nullptr, nullptr, instance, nullptr);
    if (window == nullptr) {
        std::fprintf(stderr, "keytyper: cannot create a window\n");
        return 3;
    }
    HWND focus = window;  // the window that takes the keys
    if (edit) {
        focus = CreateWindowW(L"EDIT", Wide(editText).c_str(), WS_CHILD | WS_VISIBLE, 0, 0, 200, 30,
                              window, nullptr, instance, nullptr);
        if (focus == nullptr) {
            std::fprintf(stderr, "keytyper: cannot create an edit control\n");
            return 3;
        }
        SendMessageW(focus, EM_SETSEL, 0, -1);
    }
    if (!TakeFocus(window, focus)) {
        std::fprintf(stderr, "keytyper: the window did not get the keyboard focus\n");
        return 3;
    }

    if (!waitModule.empty() && !WaitForModule(waitModule)) {
        return 4;
    }
    const bool typed = TypeAndWait(events);
    if (!module.empty()) {
        std::printf("module %s: %s\n", module.c_str(),
                    GetModuleHandleA(module.c_str()) != nullptr ? "loaded" : "not loaded");
    }
    if (edit) {
        std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(focus)) + 1, L'\0');
        text.resize(static_cast<std::size_t>(
            GetWindowTextW(focus, text.data(), static_cast<int>(text.size()))));
        std::printf("edit: %s\n", Narrow(text).c_str());
    }
    DestroyWindow(window);
    if (std::fflush(stdout) != 0) {
        return 1;
    }
    return typed ? 0 : 1;
}
