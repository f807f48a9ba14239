// KBDHOST.EXE, the Windows 3.1 host of KBDXLAT.DLL: a window of its own that holds an edit
// control, for which it loads the library and calls SETHOOKS; when the window is closed it
// calls REMOVEHOOKS and frees the library. Command line: [/TEST REPORT], REPORT a file that the
// host creates and writes one line into for each step it takes and for each key message its
// window receives, and in which some keys become commands: F5 writes the clipboard's text
// there (in hexadecimal, "clipboard 3f3f" or "clipboard none"), F6 calls REMOVEHOOKS at once,
// F7 and F8 put on the clipboard the edit control's text repeated 1200 or 1000 times (beyond
// and within the 16 KiB that the library converts, for a text of one escape).
// The tests drive the host so (tests/win16/). A library that cannot be loaded ends the run
// with exit code 1, after a message box (or, with /TEST, a line in the report).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "win16rt/calls.h"
#include "win16rt/runtime.h"

namespace {

using win16rt::Dword;
using win16rt::Word;

// Messages, styles and keys of Windows 3.1.
constexpr Word WM_DESTROY = 0x0002;
constexpr Word WM_SIZE = 0x0005;
constexpr Word WM_SETFOCUS = 0x0007;
constexpr Word WM_KEYDOWN = 0x0100;
constexpr Word WM_KEYUP = 0x0101;
constexpr Dword WS_OVERLAPPEDWINDOW = 0x00CF0000;
constexpr Dword WS_CHILD = 0x40000000;
constexpr Dword WS_VISIBLE = 0x10000000;
constexpr Dword WS_BORDER = 0x00800000;
constexpr Dword ES_AUTOHSCROLL = 0x0080;
constexpr Word CW_USEDEFAULT = 0x8000;
constexpr Word COLOR_WINDOW = 5;
constexpr Word MB_ICONSTOP = 0x0010;
constexpr Word CF_TEXT = 1;
constexpr Word VK_F5 = 0x74;
constexpr Word VK_F6 = 0x75;
constexpr Word VK_F7 = 0x76;
constexpr Word VK_F8 = 0x77;
constexpr Word WM_GETTEXT = 0x000D;
constexpr Word GMEM_MOVEABLE = 0x0002;
constexpr Word GMEM_DDESHARE = 0x2000;
// The repeats of F7 and F8: one escape of 15 characters 1200 times takes 18,000 bytes, more
// than a view of the library holds (16,384), and 1000 times 15,000 bytes, which it converts.
constexpr Word kRepeatsBeyondView = 1200;
constexpr Word kRepeatsWithinView = 1000;
constexpr Word kEditIdentifier = 1;
constexpr Word kFirstInstance = 32;  // LoadLibrary's answers below this are error codes

// The window class and message of Windows 3.1, as USER lays them out.
struct [[gnu::packed]] WindowClass {
    Word style;
    Dword windowProcedure;  // far
    Word classExtra;
    Word windowExtra;
    Word instance;
    Word icon;
    Word cursor;
    Word background;
    Dword menuName;   // far
    Dword className;  // far
};
struct [[gnu::packed]] Message {
    Word window;
    Word message;
    Word wParam;
    Dword lParam;
    Dword time;
    Dword point;
};

constexpr char kClassName[] = "KbdxlatHost";
constexpr char kTitle[] = "KBDXLAT host";
constexpr char kLibraryName[] = "KBDXLAT.DLL";
constexpr char kNoLibrary[] = "KBDXLAT.DLL could not be loaded.";
constexpr char kUsage[] = "Usage: KBDHOST [/TEST report-file]";
constexpr char kNoReport[] = "The report file could not be created.";
constexpr char kRunning[] = "KBDHOST is running already.";
constexpr char kNoWindow[] = "The window could not be made.";

Word editWindow;    // the edit control in the host's window
Dword removeHooks;  // REMOVEHOOKS of the loaded library, far; 0 once called
Word report;        // the report file of /TEST, 0 without it
bool reportFailed;  // a write to the report file fell short

// The far address of a text of the data segment.
Dword Far(const char* text) {
    return (Dword{Win16DataSegment()} << 16) |
           static_cast<Word>(reinterpret_cast<std::uintptr_t>(text));
}

// Writes one line to the report file (when there is one); a short write is remembered.
void Report(std::string_view line) {
    if (report == 0) {
        return;
    }
    static const char kEnd[] = "\r\n";
    if (static_cast<Word>(KERNEL_lwrite(report, line.data(), static_cast<Word>(line.size()))) !=
            line.size() ||
        static_cast<Word>(KERNEL_lwrite(report, kEnd, 2)) != 2) {
        reportFailed = true;
    }
}

// Writes "prefix" and the number as four hexadecimal digits ("key down 0x002d").
void ReportNumber(std::string_view prefix, Word number) {
    char line[40];
    std::size_t length = 0;
    for (char c : prefix) {
        line[length++] = c;
    }
    line[length++] = '0';
    line[length++] = 'x';
    for (int shift = 12; shift >= 0; shift -= 4) {
        line[length++] = "0123456789abcdef"[(number >> shift) & 0xF];
    }
    Report(std::string_view(line, length));
}

// Copies the clipboard's text into bytes, at most capacity bytes of it up to its zero byte, and
// gives its length; -1 when the clipboard holds no text or cannot be opened for window.
int ClipboardText(Word window, char* bytes, Word capacity) {
    if (static_cast<Word>(USER_OpenClipboard(window)) == 0) {
        return -1;
    }
    int length = -1;
    const Word text = static_cast<Word>(USER_GetClipboardData(CF_TEXT));
    const Dword address = text != 0 ? KERNEL_GlobalLock(text) : 0;
    if ((address >> 16) != 0) {
        const Dword size = KERNEL_GlobalSize(text);
        const Word count = static_cast<Word>(size < capacity ? size : capacity);
        Win16CopyFromFar(bytes, address, count);
        KERNEL_GlobalUnlock(text);
        length = 0;
        while (length < count && bytes[length] != '\0') {
            ++length;
        }
    }
    USER_CloseClipboard();
    return length;
}

// Writes the clipboard's text as "clipboard " and its bytes before the zero in hexadecimal (at
// most kReportedBytes of them), or "clipboard none" when it holds no text.
void ReportClipboard(Word window) {
    constexpr Word kReportedBytes = 1024;
    static char bytes[kReportedBytes];
    static char line[10 + 2 * kReportedBytes];
    const int count = ClipboardText(window, bytes, kReportedBytes);
    if (count < 0) {
        Report("clipboard none");
        return;
    }
    std::size_t length = 0;
    for (char c : std::string_view("clipboard ")) {
        line[length++] = c;
    }
    for (int i = 0; i < count; ++i) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        line[length++] = "0123456789abcdef"[byte >> 4];
        line[length++] = "0123456789abcdef"[byte & 0xF];
    }
    Report(std::string_view(line, length));
}

// Tells why the run ends, in the report with /TEST, else in a message box over window (0 for
// none), and gives exitCode.
int Fail(Word window, const char* message, int exitCode) {
    if (report != 0) {
        Report(message);
    } else {
        USER_MessageBox(window, message, kTitle, MB_ICONSTOP);
    }
    return exitCode;
}

// Puts the edit control's text (at most 63 characters of it), repeated repeats times, on the
// clipboard as its one format, and reports "clipboard set", or "clipboard not set" when
// memory or the clipboard fails.
void PutRepeatedText(Word window, Word repeats) {
    static char text[64];
    const Word length =
        static_cast<Word>(USER_SendMessage(editWindow, WM_GETTEXT, sizeof text, Far(text)));
    const Dword size = Dword{length} * repeats + 1;
    const Word block =
        size < 0xFFF0 ? static_cast<Word>(KERNEL_GlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE, size))
                      : 0;
    const Dword address = block != 0 ? KERNEL_GlobalLock(block) : 0;
    if ((address >> 16) == 0) {
        if (block != 0) {
            KERNEL_GlobalFree(block);
        }
        Report("clipboard not set");
        return;
    }
    for (Word i = 0; i < repeats; ++i) {
        Win16CopyToFar(address + Dword{i} * length, text, length);
    }
    static const char kZero[] = "";
    Win16CopyToFar(address + Dword{repeats} * length, kZero, 1);
    KERNEL_GlobalUnlock(block);
    bool set = false;
    if (static_cast<Word>(USER_OpenClipboard(window)) != 0) {
        USER_EmptyClipboard();
        set = static_cast<Word>(USER_SetClipboardData(CF_TEXT, block)) != 0;
        USER_CloseClipboard();
    }
    if (!set) {
        KERNEL_GlobalFree(block);
    }
    Report(set ? "clipboard set" : "clipboard not set");
}

// Calls REMOVEHOOKS once.
void RemoveHooks() {
    if (removeHooks != 0) {
        CallFar(removeHooks);
        removeHooks = 0;
        Report("REMOVEHOOKS");
    }
}

// Reads the command line at the far address commandLine (ended by a zero or a carriage
// return): the report file's name after /TEST into name. False for any other command line.
bool ReadCommandLine(Dword commandLine, char (&name)[128]) {
    char text[128];
    Win16CopyFromFar(text, commandLine, sizeof text - 1);
    text[sizeof text - 1] = '\0';
    std::size_t end = 0;
    while (text[end] != '\0' && text[end] != '\r') {
        ++end;
    }
    std::string_view rest(text, end);
    const auto skipBlanks = [&rest] {
        while (!rest.empty() && rest.front() == ' ') {
            rest.remove_prefix(1);
        }
    };
    skipBlanks();
    name[0] = '\0';
    if (rest.empty()) {
        return true;
    }
    if (!rest.starts_with("/TEST") && !rest.starts_with("/test")) {
        return false;
    }
    rest.remove_prefix(5);
    skipBlanks();
    while (!rest.empty() && rest.back() == ' ') {
        rest.remove_suffix(1);
    }
    if (rest.empty()) {
        return false;
    }
    std::size_t length = 0;
    for (char c : rest) {
        name[length++] = c;
    }
    name[length] = '\0';
    return true;
}

}  // namespace

extern "C" {

void MAINWNDPROC();  // the far entry of HostWindowProcedure (below)

// The window procedure of the host's window: the edit control fills it and takes its focus.
Dword HostWindowProcedure(Word window, Word message, Word wParam, Dword lParam) {
    switch (message) {
        case WM_SIZE:
            USER_MoveWindow(editWindow, 0, 0, static_cast<Word>(lParam),
                            static_cast<Word>(lParam >> 16), 1);
            return 0;
        case WM_SETFOCUS:
            USER_SetFocus(editWindow);
            return 0;
        case WM_DESTROY:
            USER_PostQuitMessage(0);
            return 0;
        default:
            return USER_DefWindowProc(window, message, wParam, lParam);
    }
}

// The host's run, after the task's start: the window and its edit control, the library and its
// hook, the messages until the window is closed. Gives the exit code: 0, 1 when something could
// not be made or loaded, 2 for a bad command line. One instance runs at a time: the code
// segment's data segment word, and so the window procedure's data, belongs to the first.
int HostStart(Word instance, Word previousInstance, Dword commandLine, Word show) {
    KERNEL_WaitEvent(0);
    if (static_cast<Word>(USER_InitApp(instance)) == 0) {
        return 1;
    }
    static char reportName[128];
    if (!ReadCommandLine(commandLine, reportName)) {
        return Fail(0, kUsage, 2);
    }
    if (reportName[0] != '\0') {
        const Word file = static_cast<Word>(KERNEL_lcreat(reportName, 0));
        if (file == 0xFFFF) {
            return Fail(0, kNoReport, 1);
        }
        report = file;
    }
    if (previousInstance != 0) {
        return Fail(0, kRunning, 1);
    }
    {
        const WindowClass windowClass = {
            .style = 0,
            .windowProcedure = win16rt::FarProcedure(MAINWNDPROC),
            .classExtra = 0,
            .windowExtra = 0,
            .instance = instance,
            .icon = 0,
            .cursor = 0,
            .background = COLOR_WINDOW + 1,
            .menuName = 0,
            .className = Far(kClassName),
        };
        if (static_cast<Word>(USER_RegisterClass(&windowClass)) == 0) {
            return Fail(0, kNoWindow, 1);
        }
    }
    const Word window =
        static_cast<Word>(USER_CreateWindow(kClassName, kTitle, WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                                            CW_USEDEFAULT, 400, 120, 0, 0, instance, 0));
    static const char kEditClass[] = "EDIT";
    static const char kEmpty[] = "";
    editWindow = window == 0
                     ? 0
                     : static_cast<Word>(USER_CreateWindow(
                           kEditClass, kEmpty, WS_CHILD | WS_VISIBLE | WS_BORDER | ES_AUTOHSCROLL,
                           0, 0, 400, 30, window, kEditIdentifier, instance, 0));
    if (editWindow == 0) {
        return Fail(window, kNoWindow, 1);
    }
    Report("window");

    const Word library = static_cast<Word>(KERNEL_LoadLibrary(kLibraryName));
    const Dword setHooks =
        library >= kFirstInstance ? KERNEL_GetProcAddress(library, "SETHOOKS") : 0;
    removeHooks = library >= kFirstInstance ? KERNEL_GetProcAddress(library, "REMOVEHOOKS") : 0;
    if (setHooks == 0 || removeHooks == 0) {
        ReportNumber("LoadLibrary gave ", library);
        if (library >= kFirstInstance) {
            KERNEL_FreeLibrary(library);
        }
        const int exitCode = Fail(window, kNoLibrary, 1);
        USER_DestroyWindow(window);
        return exitCode;
    }
    Report("library loaded");
    CallFarWord(setHooks, window);
    Report("SETHOOKS");

    USER_ShowWindow(window, show);
    USER_UpdateWindow(window);
    USER_SetFocus(editWindow);
    Message message;
    while (static_cast<std::int16_t>(USER_GetMessage(&message, 0, 0, 0)) > 0) {
        if (message.message == WM_KEYDOWN || message.message == WM_KEYUP) {
            ReportNumber(message.message == WM_KEYDOWN ? "key down " : "key up ", message.wParam);
            if (report != 0 && message.message == WM_KEYDOWN && message.wParam == VK_F5) {
                ReportClipboard(window);
                continue;
            }
            if (report != 0 && message.message == WM_KEYDOWN && message.wParam == VK_F6) {
                RemoveHooks();
                continue;
            }
            if (report != 0 && message.message == WM_KEYDOWN &&
                (message.wParam == VK_F7 || message.wParam == VK_F8)) {
                PutRepeatedText(window,
                                message.wParam == VK_F7 ? kRepeatsBeyondView : kRepeatsWithinView);
                continue;
            }
        }
        USER_TranslateMessage(&message);
        USER_DispatchMessage(&message);
    }
    RemoveHooks();
    KERNEL_FreeLibrary(library);
    Report("end");
    if (report != 0 && (static_cast<Word>(KERNEL_lclose(report)) != 0 || reportFailed)) {
        return 1;
    }
    return static_cast<int>(message.wParam);
}

}  // extern "C"

// The window procedure's far entry, the task's start and the import it needs. The loader
// starts the task with SS = DS on the data segment; InitTask (KERNEL.91) takes the registers
// as the loader set them and gives DI = instance, SI = previous instance, ES:BX = command line,
// DX = how to show the window. The run's exit code ends the task through INT 21h function 4Ch.
asm(R"(
    .include "thunks.s"
    FAR_ENTRY MAINWNDPROC, HostWindowProcedure, lwww, 10

    .pushsection .data.__imp_KERNEL_91, "aw", @progbits
    .balign 2
    .globl __imp_KERNEL_91
__imp_KERNEL_91:
    .long 0
    .popsection

    .pushsection .text.entry, "ax", @progbits
    .code16
    .globl ne_entry
ne_entry:
    lcallw *__imp_KERNEL_91
    testw %ax, %ax
    jz 1f
    movzwl %sp, %esp
    xorl %ebp, %ebp
    movzwl %dx, %eax
    pushl %eax
    pushw %es
    pushw %bx
    movzwl %si, %eax
    pushl %eax
    movzwl %di, %eax
    pushl %eax
    pushw %ds
    popw %es
    calll HostStart
    movb $0x4c, %ah
    int $0x21
1:
    movw $0x4cff, %ax
    int $0x21
    .code16gcc
    .popsection
)");
