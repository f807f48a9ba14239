// kbdhost on Windows: the console host that lets KBDXLAT.dll convert what the user copies. It puts
// standard input on the clipboard, creates a window, loads the library and hooks it to that
// window; from then on, in every program, holding Ctrl and pressing Insert twice converts the
// clipboard's text. When told to stop (Ctrl-C, closing its window, or kbdhost --stop) it takes
// the hook away and writes the clipboard's text to standard output.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "clipboard/clipboard.h"
#include "common/standard_options.h"
#include "kbdhost/win32_host.h"

namespace {

using kbdhost::Hooked;
using kbdhost::HostWindow;
using kbdhost::LibraryPath;
using kbdhost::LoadedLibrary;
using kbdhost::SingleHost;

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
    "A 64-bit kbdhost also covers the 32-bit programs: it starts x86\\kbdhost.exe beside it,\n"
    "which hooks the 32-bit KBDXLAT.dll beside that one, and ends it when it ends.\n"
    "\n"
    "  --keep           leave the clipboard as it is at the start; standard input is not read\n"
    "  --library=FILE   load exactly this library (default KBDXLAT.dll beside kbdhost, never\n"
    "                   from the current folder)\n"
    "  --stop           tell the running kbdhost to end, and end\n"
    "  --help, /?       show this text (--version: the version)\n"
    "\n"
    "kbdtray.exe, beside kbdhost.exe, does the same from the notification area, without a\n"
    "console window.\n"
    "Exit status: 0 on success, 1 when the job fails, 2 for a wrong command line.\n";

// The host's window while the break handler is in place.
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

// Said, instead of waiting for a text that nobody types, when kbdhost is started with no
// arguments and standard input is the console (as from a double-click or a bare command).
constexpr char kExplanation[] =
    "kbdhost: there is no text to convert: standard input is the console.\n"
    "  To convert what you copy in any program, start kbdtray.exe, beside this\n"
    "  program: it waits in the notification area. After copying, hold Ctrl and\n"
    "  press Insert twice.\n"
    "  From a command prompt, the same with   kbdhost --keep\n"
    "  and, holding Ctrl, press Insert twice after copying; end it with Ctrl-C\n"
    "  or kbdhost --stop.\n"
    "  To convert a file, run   kbdhost < escaped.txt > letters.txt\n"
    "  kbdhost --help tells more.\n";

// Tells whether standard input is the console itself (not a file or a pipe).
bool InputIsConsole() {
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) != 0;
}

// Explains kbdhost on standard error. When the console is this program's alone (it was made
// for it, as on a double-click, and closes when it ends), waits for Enter first, so that the
// text can be read. Gives the exit status of a wrong command line.
int Explain() {
    std::fputs(kExplanation, stderr);
    DWORD processes[2];
    if (GetConsoleProcessList(processes, 2) == 1) {
        std::fputs("Press Enter to close this window.\n", stderr);
        std::fflush(stderr);
        std::getchar();
    }
    return 2;
}

bool ReadStandardInput(std::string& input) {
    char buffer[65536];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, stdin)) > 0;) {
        input.append(buffer, got);
    }
    return std::ferror(stdin) == 0;
}

// Tells the running host, console or tray, to end.
int Stop() {
    HWND running = FindWindowA(kbdhost::kConsoleHostClass, nullptr);
    if (running == nullptr) {
        running = FindWindowA(kbdhost::kTrayHostClass, nullptr);
    }
    if (running == nullptr) {
        return Fail("no kbdhost is running", 1);
    }
    if (!PostMessageA(running, WM_CLOSE, 0, 0)) {
        return Fail("the running kbdhost cannot be told to end", 1);
    }
    return 0;
}

// Ctrl-C and Ctrl-Break of the console turned into the end of the message loop of window, for
// as long as the owner lives.
class BreakEndsLoop {
  public:
    explicit BreakEndsLoop(HWND window) {
        hostWindow = window;
        SetConsoleCtrlHandler(StopOnBreak, TRUE);
    }
    ~BreakEndsLoop() {
        SetConsoleCtrlHandler(StopOnBreak, FALSE);
        hostWindow = nullptr;
    }
    BreakEndsLoop(const BreakEndsLoop&) = delete;
    BreakEndsLoop& operator=(const BreakEndsLoop&) = delete;
};

// Hands the messages of this thread to their windows until the host is told to end. Returns
// false when the message loop itself failed.
bool RunMessageLoop() {
    MSG message;
    BOOL got;
    while ((got = GetMessageA(&message, nullptr, 0, 0)) > 0) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    return got == 0;
}

// The command line of a hooking run.
struct Options {
    std::string library;  // the file --library names; empty: KBDXLAT.dll beside kbdhost
    bool keep = false;    // leave the clipboard as it is; standard input is not read
};

// Hooks the library to a window of the host's own until told to end, then writes the clipboard's
// text to standard output. Gives the exit status.
int Host(const Options& options) {
    const SingleHost single;
    if (!single.first()) {
        return Fail(
            "kbdhost already runs and has hooked the library; a second one would do "
            "nothing (end the first with kbdhost --stop)",
            1);
    }
    // Binary streams: the text goes on the clipboard and comes back byte for byte.
    std::setvbuf(stdout, nullptr, _IOFBF, 1 << 16);
    if (_setmode(_fileno(stdin), _O_BINARY) == -1 || _setmode(_fileno(stdout), _O_BINARY) == -1) {
        return Fail("cannot set the standard streams to binary", 1);
    }
    std::string input;
    if (!options.keep) {
        if (!ReadStandardInput(input)) {
            return Fail("cannot read standard input", 1);
        }
        if (input.find('\0') != std::string::npos) {
            return Fail("standard input holds a zero byte, where a clipboard text would end", 1);
        }
    }

    const HostWindow window(kbdhost::kConsoleHostClass, WindowProcedure);
    if (window.get() == nullptr) {
        return Fail("cannot create a window", 1);
    }
    std::string error;
    if (!options.keep && !clipboard::PutOnClipboard(window.get(), input, {CF_TEXT}, error)) {
        return Fail(error, 1);
    }
    const std::string path = LibraryPath(options.library);
    const std::string shown = options.library.empty() ? "KBDXLAT.dll" : options.library;
    const LoadedLibrary library(path);
    if (!library.loaded()) {
        return Fail(
            "cannot load " + shown + " (Windows error " + std::to_string(library.error()) + ")", 1);
    }
    if (!library.complete()) {
        return Fail(shown + " does not export SETHOOKS @2 and REMOVEHOOKS @3", 1);
    }

    bool looped;
    {
        // A 64-bit host covers the 32-bit programs through its companion; without one it goes
        // on for the 64-bit programs and says what is missing.
        std::unique_ptr<kbdhost::Companion> companion;
        if constexpr (sizeof(void*) == 8) {
            companion = std::make_unique<kbdhost::Companion>();
            if (!companion->error().empty()) {
                std::fprintf(stderr, "kbdhost: 32-bit programs are not covered: %s\n",
                             companion->error().c_str());
            }
        }
        // The break handler goes after the hook is gone, so that a break always finds the loop.
        const BreakEndsLoop breakEnds(window.get());
        const Hooked hooked(library, window.get());
        std::fputs(kReadyMessage, stderr);
        std::fflush(stderr);
        looped = RunMessageLoop();
    }
    if (!looped) {
        return Fail("the message loop failed", 1);
    }
    std::string output;
    if (!clipboard::TakeFromClipboard(window.get(), output, error)) {
        return Fail(error, 1);
    }
    if (!WriteAll(stdout, output) || std::fclose(stdout) != 0) {
        return Fail("cannot write to standard output", 1);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // --help, /? and --version alone are questions (common::StandardOptionOf).
    const common::StandardOption question =
        argc == 2 ? common::StandardOptionOf(argv[1]) : common::StandardOption::kNone;
    if (question == common::StandardOption::kVersion) {
        return WriteAll(stdout, common::VersionLine("kbdhost") + "\n")
                   ? 0
                   : Fail("cannot write to standard output", 1);
    }
    if (question == common::StandardOption::kHelp) {
        return WriteAll(stdout, kUsage) ? 0 : Fail("cannot write to standard output", 1);
    }
    if (argc == 1 && InputIsConsole()) {
        return Explain();
    }
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--help") {
            return WriteAll(stdout, kUsage) ? 0 : Fail("cannot write to standard output", 1);
        }
        if (argument == "--stop") {
            return Stop();
        }
        // The run of the 32-bit companion that a 64-bit host starts, not for users.
        if (argument.rfind("--companion=", 0) == 0 && argc == 2 && sizeof(void*) == 4) {
            const std::string host = argument.substr(12);
            char* end = nullptr;
            const unsigned long long hostId = std::strtoull(host.c_str(), &end, 10);
            if (host.empty() || *end != '\0' || hostId == 0 || hostId > 0xFFFFFFFFull) {
                return Fail("--companion needs the host's process id", 2);
            }
            return kbdhost::RunCompanion(static_cast<DWORD>(hostId));
        }
        if (argument == "--keep") {
            options.keep = true;
        } else if (argument.rfind("--library=", 0) == 0 && argument.size() > 10) {
            options.library = argument.substr(10);
        } else {
            return Fail("unknown argument '" + argument + "' (try --help)", 2);
        }
    }
    return Host(options);
}
