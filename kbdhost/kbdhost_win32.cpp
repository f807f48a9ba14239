// kbdhost on 32-bit Windows: the host that lets KBDXLAT.dll convert what the user copies. It puts
// standard input on the clipboard, creates a window, loads the library and hooks it to that
// window; from then on, in every program, holding Ctrl and pressing Insert twice converts the
// clipboard's text. When told to stop (Ctrl-C, closing its window, or kbdhost --stop) it takes
// the hook away and writes the clipboard's text to standard output.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "common/standard_options.h"

namespace {

// KBDXLAT's exports by ordinal, as its module definition numbers them.
constexpr WORD kSetHooksOrdinal = 2;
constexpr WORD kRemoveHooksOrdinal = 3;
using SetHooksProc = void (*)(HWND wnd);
using RemoveHooksProc = void (*)();

// The window class of the host's window, by which kbdhost --stop finds a running host.
constexpr char kWindowClass[] = "kbdhost";

// Written to standard error once the hook is in place: from then on the gesture converts.
constexpr char kReadyMessage[] =
    "kbdhost: the hook is installed; press Ctrl-C or run kbdhost --stop to end\n";

constexpr char kUsage[] =
    "Usage: kbdhost [OPTION]... [< INPUT] [> OUTPUT]\n"
    "Loads the clipboard changing library KBDXLAT.dll and hooks it to a window of its own. From\n"
    "then on, in every program, holding Ctrl and pressing Insert twice turns every SW Unicode\n"
    "escape \\UNICODE{0x...} of the clipboard's text into its code page 1251 letter and drops\n"
    "all other text; a text without escapes is put back as it was. First puts standard input on\n"
    "the clipboard as text; at the end, after removing the hook, writes the clipboard's text to\n"
    "standard output. Ends on Ctrl-C, when its window is closed, or on kbdhost --stop.\n"
    "\n"
    "  --keep           leave the clipboard as it is at the start; standard input is not read\n"
    "  --library=FILE   load exactly this library (default KBDXLAT.dll beside kbdhost, never\n"
    "                   from the current folder)\n"
    "  --stop           tell the running kbdhost to end, and end\n"
    "  --help           show this text (--version: the version)\n"
    "\n"
    "Exit status: 0 on success, 1 when the job fails, 2 for a wrong command line.\n";

HWND hostWindow = nullptr;

int Fail(const std::string& message, int status) {
    std::fprintf(stderr, "kbdhost: %s\n", message.c_str());
    return status;
}

// Writes all of text to a stream and flushes it; false when the stream took less.
bool WriteAll(std::FILE* stream, const std::string& text) {
    return std::fwrite(text.data(), 1, text.size(), stream) == text.size() &&
           std::fflush(stream) == 0;
}

LRESULT CALLBACK WindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_CLOSE) {
        PostQuitMessage(0);  // the window stays until the hook is gone and the text is read
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

// Ctrl-C and Ctrl-Break close the window, which ends the message loop in an orderly way.
BOOL WINAPI StopOnBreak(DWORD event) {
    if ((event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) && hostWindow != nullptr) {
        PostMessageA(hostWindow, WM_CLOSE, 0, 0);
        return TRUE;
    }
    return FALSE;
}

// Puts text on the clipboard as CF_TEXT, for window, as the only format.
bool PutOnClipboard(HWND window, const std::string& text, std::string& error) {
    const HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE, text.size() + 1);
    char* bytes = block != nullptr ? static_cast<char*>(GlobalLock(block)) : nullptr;
    if (bytes == nullptr) {
        if (block != nullptr) {
            GlobalFree(block);
        }
        error = "no global memory for a clipboard block of " + std::to_string(text.size() + 1) +
                " bytes";
        return false;
    }
    std::memcpy(bytes, text.data(), text.size());
    bytes[text.size()] = '\0';
    GlobalUnlock(block);
    if (!OpenClipboard(window)) {
        GlobalFree(block);
        error = "the clipboard cannot be opened";
        return false;
    }
    bool done = EmptyClipboard() != 0;
    if (done && SetClipboardData(CF_TEXT, block) == nullptr) {
        done = false;
    }
    if (!done) {
        GlobalFree(block);
        error = "the clipboard refused the text";
    }
    CloseClipboard();
    return done;
}

// Takes the clipboard's text: its bytes up to the zero byte, within its block.
bool TakeFromClipboard(HWND window, std::string& text, std::string& error) {
    if (!OpenClipboard(window)) {
        error = "the clipboard cannot be opened to read it";
        return false;
    }
    bool done = false;
    const HANDLE block = GetClipboardData(CF_TEXT);
    const char* bytes = block != nullptr ? static_cast<const char*>(GlobalLock(block)) : nullptr;
    if (bytes == nullptr) {
        error = "the clipboard holds no text at the end";
    } else {
        const SIZE_T size = GlobalSize(block);
        const void* zero = std::memchr(bytes, '\0', size);
        text.assign(bytes, zero != nullptr ? static_cast<const char*>(zero) - bytes : size);
        GlobalUnlock(block);
        done = true;
    }
    CloseClipboard();
    return done;
}

bool ReadStandardInput(std::string& input) {
    char buffer[65536];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, stdin)) > 0;) {
        input.append(buffer, got);
    }
    return std::ferror(stdin) == 0;
}

// The library to load: the file --library names, exactly (a bare name in the current folder),
// else KBDXLAT.dll beside kbdhost.exe. A full path keeps the system's own search, which looks
// in the current folder too, out of it. Empty when kbdhost's own path cannot be found.
std::string LibraryPath(const std::string& named) {
    if (!named.empty()) {
        return named.find_first_of("\\/:") == std::string::npos ? ".\\" + named : named;
    }
    char program[MAX_PATH];
    const DWORD length = GetModuleFileNameA(nullptr, program, sizeof program);
    if (length == 0 || length >= sizeof program) {
        return "";
    }
    std::string path(program, length);
    return path.substr(0, path.find_last_of("\\/") + 1) + "KBDXLAT.dll";
}

int Stop() {
    const HWND running = FindWindowA(kWindowClass, nullptr);
    if (running == nullptr) {
        return Fail("no kbdhost is running", 1);
    }
    if (!PostMessageA(running, WM_CLOSE, 0, 0)) {
        return Fail("the running kbdhost cannot be told to end", 1);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        return WriteAll(stdout, common::VersionLine("kbdhost") + "\n")
                   ? 0
                   : Fail("cannot write to standard output", 1);
    }
    std::string named;  // the file --library names, if any
    bool keep = false;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--help") {
            return WriteAll(stdout, kUsage) ? 0 : Fail("cannot write to standard output", 1);
        }
        if (argument == "--stop") {
            return Stop();
        }
        if (argument == "--keep") {
            keep = true;
        } else if (argument.rfind("--library=", 0) == 0 && argument.size() > 10) {
            named = argument.substr(10);
        } else {
            return Fail("unknown argument '" + argument + "' (try --help)", 2);
        }
    }
    // Binary streams: the text goes on the clipboard and comes back byte for byte.
    std::setvbuf(stdout, nullptr, _IOFBF, 1 << 16);
    if (_setmode(_fileno(stdin), _O_BINARY) == -1 || _setmode(_fileno(stdout), _O_BINARY) == -1) {
        return Fail("cannot set the standard streams to binary", 1);
    }

    std::string input;
    if (!keep) {
        if (!ReadStandardInput(input)) {
            return Fail("cannot read standard input", 1);
        }
        if (input.find('\0') != std::string::npos) {
            return Fail("standard input holds a zero byte, where a clipboard text would end", 1);
        }
    }

    const HINSTANCE instance = GetModuleHandleA(nullptr);
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = WindowProcedure;
    windowClass.hInstance = instance;
    windowClass.lpszClassName = kWindowClass;
    if (RegisterClassA(&windowClass) == 0) {
        return Fail("cannot register the window class", 1);
    }
    hostWindow = CreateWindowA(kWindowClass, "kbdhost", WS_OVERLAPPED, 0, 0, 100, 50, nullptr,
                               nullptr, instance, nullptr);
    if (hostWindow == nullptr) {
        return Fail("cannot create a window", 1);
    }
    std::string error;
    if (!keep && !PutOnClipboard(hostWindow, input, error)) {
        DestroyWindow(hostWindow);
        return Fail(error, 1);
    }

    const std::string library = LibraryPath(named);
    const HMODULE module = library.empty() ? nullptr : LoadLibraryA(library.c_str());
    if (module == nullptr) {
        DestroyWindow(hostWindow);
        return Fail(
            "cannot load " + library + " (Windows error " + std::to_string(GetLastError()) + ")",
            1);
    }
    const auto setHooks = reinterpret_cast<SetHooksProc>(
        reinterpret_cast<void*>(GetProcAddress(module, MAKEINTRESOURCEA(kSetHooksOrdinal))));
    const auto removeHooks = reinterpret_cast<RemoveHooksProc>(
        reinterpret_cast<void*>(GetProcAddress(module, MAKEINTRESOURCEA(kRemoveHooksOrdinal))));
    if (setHooks == nullptr || removeHooks == nullptr) {
        FreeLibrary(module);
        DestroyWindow(hostWindow);
        return Fail(library + " does not export SETHOOKS @2 and REMOVEHOOKS @3", 1);
    }

    SetConsoleCtrlHandler(StopOnBreak, TRUE);
    setHooks(hostWindow);
    std::fputs(kReadyMessage, stderr);
    std::fflush(stderr);
    MSG message;
    BOOL got;
    while ((got = GetMessageA(&message, nullptr, 0, 0)) > 0) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    removeHooks();
    SetConsoleCtrlHandler(StopOnBreak, FALSE);

    std::string output;
    const bool taken = got == 0 && TakeFromClipboard(hostWindow, output, error);
    DestroyWindow(hostWindow);
    hostWindow = nullptr;
    FreeLibrary(module);
    if (got != 0) {
        return Fail("the message loop failed", 1);
    }
    if (!taken) {
        return Fail(error, 1);
    }
    if (!WriteAll(stdout, output) || std::fclose(stdout) != 0) {
        return Fail("cannot write to standard output", 1);
    }
    return 0;
}
