// kbdtray: the host of KBDXLAT.dll that a user starts by double-click or at logon. It has no
// console: an icon in the notification area shows it, green while the conversion is on and grey
// and struck through while it is off, with a tooltip that says the same, and a menu (on, off,
// about, exit). It names itself as its file does, kbdtray, part of cyrtools. It hooks the
// library to its hidden window at the start; "off", "exit" and the end of the session take the
// hook away. A second start finds the first one, has it tell the user that it already runs, and
// ends.
#include <windows.h>
// After windows.h, whose types it uses.
#include <shellapi.h>

#include <memory>
#include <string>

#include "common/version.h"
#include "kbdhost/tray.h"
#include "kbdhost/win32_host.h"
#include "kbdtray_icons.h"

namespace {

using namespace kbdhost::tray;

// The message the icon sends to the window when it is clicked.
constexpr UINT kIconMessage = WM_APP + 1;

// The message a second start sends the first one, which then tells the user that it runs.
constexpr UINT kShowRunning = WM_APP + 2;

constexpr UINT kIconId = 1;

constexpr char kProgramName[] = "kbdtray";

// The About box's text after its first line, which names the program and its version.
constexpr char kAbout[] =
    "kbdtray runs KBDXLAT, which turns SW Unicode escapes (\\UNICODE{0x414}) on the clipboard "
    "into their Russian letters.\n\n"
    "Select a text with escapes, hold Ctrl and press Insert twice: when you let go, the "
    "clipboard holds the letters; paste them as usual. A text without escapes is left as it "
    "was.\n\n"
    "The icon's menu turns the conversion off and on, and ends it.";

constexpr char kAlreadyRuns[] = "kbdtray already runs: its icon is in the notification area.";

// The state of the running tray host, as its window procedure sees it.
struct Tray {
    const kbdhost::LoadedLibrary* library = nullptr;
    std::unique_ptr<kbdhost::Hooked> hooked;  // set while the conversion is on
    // A 64-bit host's 32-bit companion, running while the conversion is on.
    std::unique_ptr<kbdhost::Companion> companion;
    HWND window = nullptr;
    UINT taskbarCreated = 0;  // sent when the notification area (re)appears
    bool iconShown = false;
    HICON iconOn = nullptr;  // the tray icons, from the program's resources
    HICON iconOff = nullptr;
};
Tray tray;

NOTIFYICONDATAA IconData() {
    NOTIFYICONDATAA data{};
    data.cbSize = sizeof data;
    data.hWnd = tray.window;
    data.uID = kIconId;
    return data;
}

// Puts the icon into the notification area, or brings its tooltip up to date. The area may be
// missing (no shell runs); the host then goes on without an icon.
void ShowIcon() {
    NOTIFYICONDATAA data = IconData();
    data.uFlags = NIF_ICON | NIF_TIP | NIF_MESSAGE;
    data.uCallbackMessage = kIconMessage;
    data.hIcon = tray.hooked ? tray.iconOn : tray.iconOff;
    lstrcpynA(data.szTip, tray.hooked ? kTitleOn : kTitleOff, sizeof data.szTip);
    if (tray.iconShown) {
        Shell_NotifyIconA(NIM_MODIFY, &data);
    } else {
        tray.iconShown = Shell_NotifyIconA(NIM_ADD, &data) != 0;
    }
}

void HideIcon() {
    if (tray.iconShown) {
        NOTIFYICONDATAA data = IconData();
        Shell_NotifyIconA(NIM_DELETE, &data);
        tray.iconShown = false;
    }
}

void Tell(const char* text);

// Takes the hooks away: the library's, and the companion's with the companion.
void Unhook() {
    tray.hooked.reset();
    tray.companion.reset();
}

// Turns the conversion on or off: installs or takes away the hooks (a 64-bit host's with its
// 32-bit companion), and says so in the window's text and the tooltip. A companion that
// cannot start leaves the 64-bit programs covered, and the user is told.
void Switch(bool on) {
    std::string missing;
    if (on && !tray.hooked) {
        if constexpr (sizeof(void*) == 8) {
            tray.companion = std::make_unique<kbdhost::Companion>();
            if (!tray.companion->error().empty()) {
                missing = "32-bit programs are not covered: " + tray.companion->error() + ".";
            }
        }
        tray.hooked = std::make_unique<kbdhost::Hooked>(*tray.library, tray.window);
    } else if (!on) {
        Unhook();
    }
    SetWindowTextA(tray.window, tray.hooked ? kTitleOn : kTitleOff);
    ShowIcon();
    if (!missing.empty()) {
        Tell(missing.c_str());
    }
}

// Tells the user something: as a balloon from the icon when there is one, else in a box.
void Tell(const char* text) {
    if (tray.iconShown) {
        NOTIFYICONDATAA data = IconData();
        data.uFlags = NIF_INFO;
        lstrcpynA(data.szInfo, text, sizeof data.szInfo);
        lstrcpynA(data.szInfoTitle, kProgramName, sizeof data.szInfoTitle);
        data.dwInfoFlags = NIIF_INFO;
        if (Shell_NotifyIconA(NIM_MODIFY, &data)) {
            return;
        }
    }
    MessageBoxA(tray.window, text, kProgramName, MB_OK | MB_ICONINFORMATION);
}

void ShowMenu() {
    const HMENU menu = CreatePopupMenu();
    if (menu == nullptr) {
        return;
    }
    AppendMenuA(menu, MF_STRING | (tray.hooked ? MF_CHECKED : 0), kCommandOn, "&On");
    AppendMenuA(menu, MF_STRING | (tray.hooked ? 0 : MF_CHECKED), kCommandOff, "O&ff");
    AppendMenuA(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuA(menu, MF_STRING, kCommandAbout, "&About");
    AppendMenuA(menu, MF_STRING, kCommandExit, "E&xit");
    POINT cursor{};
    GetCursorPos(&cursor);
    // The window must be in front for the menu to close when the user clicks elsewhere.
    SetForegroundWindow(tray.window);
    TrackPopupMenu(menu, TPM_RIGHTBUTTON, cursor.x, cursor.y, 0, tray.window, nullptr);
    DestroyMenu(menu);
}

// Shows the About box: the program's name and version, then what it does.
void ShowAbout() {
    const std::string text = std::string(kProgramName) + " " + common::kVersion + ", part of " +
                             common::kToolkitName + "\n\n" + kAbout;
    MessageBoxA(tray.window, text.c_str(), (std::string("About ") + kProgramName).c_str(),
                MB_OK | MB_ICONINFORMATION);
}

// Loads a tray icon of the program's resources at the size of the notification area's icons;
// the system's plain program icon when it cannot be loaded.
HICON LoadTrayIcon(int number) {
    const HANDLE icon =
        LoadImageA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(number), IMAGE_ICON,
                   GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), LR_SHARED);
    return icon != nullptr ? static_cast<HICON>(icon) : LoadIconA(nullptr, IDI_APPLICATION);
}

LRESULT CALLBACK WindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_COMMAND:
            switch (LOWORD(wParam)) {
                case kCommandOn:
                    Switch(true);
                    return 0;
                case kCommandOff:
                    Switch(false);
                    return 0;
                case kCommandAbout:
                    ShowAbout();
                    return 0;
                case kCommandExit:
                    DestroyWindow(window);
                    return 0;
            }
            break;
        case kIconMessage:
            if (lParam == WM_RBUTTONUP || lParam == WM_CONTEXTMENU || lParam == WM_LBUTTONUP) {
                ShowMenu();
            }
            return 0;
        case kShowRunning:
            Tell(kAlreadyRuns);
            return 0;
        case WM_CLOSE:  // kbdhost --stop
            DestroyWindow(window);
            return 0;
        case WM_QUERYENDSESSION:
            return TRUE;
        case WM_ENDSESSION:
            if (wParam) {  // the session ends: the process may be ended at any moment now
                Unhook();
                HideIcon();
            }
            return 0;
        case WM_DESTROY:
            Unhook();
            HideIcon();
            PostQuitMessage(0);
            return 0;
        default:
            if (message == tray.taskbarCreated && tray.taskbarCreated != 0) {
                tray.iconShown = false;  // the shell started again: the icon is gone
                ShowIcon();
                return 0;
            }
            break;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

// A second start: the running host, if it is a tray host, tells the user; a console host has
// no icon, so the box says it here.
int TellAlreadyRunning() {
    if (const HWND running = FindWindowA(kbdhost::kTrayHostClass, nullptr); running != nullptr) {
        PostMessageA(running, kShowRunning, 0, 0);
    } else {
        MessageBoxA(nullptr, "kbdhost already runs and converts what you copy.", kProgramName,
                    MB_OK | MB_ICONINFORMATION);
    }
    return 1;
}

int Fail(const std::string& text) {
    MessageBoxA(nullptr, text.c_str(), kProgramName, MB_OK | MB_ICONERROR);
    return 1;
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    const kbdhost::SingleHost single;
    if (!single.first()) {
        return TellAlreadyRunning();
    }
    const kbdhost::LoadedLibrary library(kbdhost::LibraryPath(""));
    if (!library.loaded() || !library.complete()) {
        return Fail("KBDXLAT.dll cannot be loaded from kbdtray's folder (Windows error " +
                    std::to_string(library.error()) + ").");
    }
    tray.library = &library;
    tray.iconOn = LoadTrayIcon(CYR_ICON_TRAY_ON);
    tray.iconOff = LoadTrayIcon(CYR_ICON_TRAY_OFF);
    tray.taskbarCreated = RegisterWindowMessageA("TaskbarCreated");
    const kbdhost::HostWindow window(kbdhost::kTrayHostClass, WindowProcedure);
    if (window.get() == nullptr) {
        return Fail("kbdtray cannot create its window.");
    }
    tray.window = window.get();
    Switch(true);
    MSG message;
    BOOL got;
    while ((got = GetMessageA(&message, nullptr, 0, 0)) > 0) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    Unhook();  // also when the loop failed
    tray.window = nullptr;
    return got == 0 ? 0 : 1;
}
