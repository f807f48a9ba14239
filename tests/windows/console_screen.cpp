// Running a program on a console screen of the test's own.
#include "console_screen.h"

#include <gtest/gtest.h>

namespace wintest {

// The char8_t string makes the path constructor read the bytes as UTF-8; from plain char it would
// take them in the system's code page.
std::filesystem::path Utf8Path(const std::string& name) {
    return std::filesystem::path(
        std::u8string(reinterpret_cast<const char8_t*>(name.data()), name.size()));
}

namespace {

// A new console screen buffer that child processes inherit; INVALID_HANDLE_VALUE, and a failure
// of the current test, when none can be made.
HANDLE NewScreen() {
    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    auto newScreen = [&inherited] {
        return CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited,
                                         CONSOLE_TEXTMODE_BUFFER, nullptr);
    };
    // A test started from a terminal may hold a console of Wine's that has no screens of its
    // own: it then takes a new console instead.
    HANDLE screen = newScreen();
    if (screen == INVALID_HANDLE_VALUE) {
        FreeConsole();
        if (AllocConsole()) {
            screen = newScreen();
        }
    }
    if (screen == INVALID_HANDLE_VALUE) {
        ADD_FAILURE() << "no console screen (Windows error " << GetLastError() << ")";
    }
    return screen;
}

// Runs program with its standard output and error on screen and waits for its end, at most 30
// seconds; exitCode, when given, gets the exit code.
void RunOn(HANDLE screen, const std::string& program, const std::vector<std::string>& arguments,
           const std::filesystem::path& folder, int* exitCode) {
    std::wstring commandLine = L"\"" + Utf8Path(program).wstring() + L"\"";
    for (const std::string& argument : arguments) {
        commandLine += L" \"" + Utf8Path(argument).wstring() + L"\"";
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = screen;
    startup.hStdError = screen;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                        folder.wstring().c_str(), &startup, &process)) {
        ADD_FAILURE() << "cannot start " << program;
        return;
    }
    if (WaitForSingleObject(process.hProcess, 30000) != WAIT_OBJECT_0) {
        TerminateProcess(process.hProcess, 1);
        WaitForSingleObject(process.hProcess, 5000);
        ADD_FAILURE() << program << " did not end in time";
    }
    DWORD code = 0;
    if (exitCode != nullptr && GetExitCodeProcess(process.hProcess, &code)) {
        *exitCode = static_cast<int>(code);
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
}

// The screen's rows up to its cursor, joined by LF, their trailing blanks dropped.
std::wstring TextOf(HANDLE screen) {
    CONSOLE_SCREEN_BUFFER_INFO information{};
    std::wstring shown;
    if (GetConsoleScreenBufferInfo(screen, &information)) {
        const SHORT width = information.dwSize.X;
        for (SHORT row = 0; row <= information.dwCursorPosition.Y; ++row) {
            std::wstring line(static_cast<std::size_t>(width), L' ');
            DWORD read = 0;
            ReadConsoleOutputCharacterW(screen, line.data(), static_cast<DWORD>(width),
                                        COORD{0, row}, &read);
            line.resize(read);
            line.erase(line.find_last_not_of(L' ') + 1);
            shown += line + L"\n";
        }
    }
    return shown;
}

// The screen the console shows now (CONOUT$ always opens it).
HANDLE ShownScreen() {
    return CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                       nullptr, OPEN_EXISTING, 0, nullptr);
}

// True when the console shows screen: a sign written to the shown screen in its last cell,
// below the rows a run writes on, is read back from screen. The sign differs from what the
// cell of screen held, so that an earlier look cannot answer for this one.
bool IsShown(HANDLE screen) {
    CONSOLE_SCREEN_BUFFER_INFO information{};
    if (!GetConsoleScreenBufferInfo(screen, &information)) {
        return false;
    }
    const HANDLE shown = ShownScreen();
    if (shown == INVALID_HANDLE_VALUE) {
        return false;
    }
    const COORD cell{static_cast<SHORT>(information.dwSize.X - 1),
                     static_cast<SHORT>(information.dwSize.Y - 1)};
    DWORD done = 0;
    wchar_t read = 0;
    if (!ReadConsoleOutputCharacterW(screen, &read, 1, cell, &done)) {
        CloseHandle(shown);
        return false;
    }
    const wchar_t sign = read == L'#' ? L'%' : L'#';
    const bool same = WriteConsoleOutputCharacterW(shown, &sign, 1, cell, &done) && done == 1 &&
                      ReadConsoleOutputCharacterW(screen, &read, 1, cell, &done) && done == 1 &&
                      read == sign;
    CloseHandle(shown);
    return same;
}

}  // namespace

std::wstring ShownOnAConsole(const std::string& program, const std::vector<std::string>& arguments,
                             const std::filesystem::path& folder, int* exitCode) {
    const HANDLE screen = NewScreen();
    if (screen == INVALID_HANDLE_VALUE) {
        return L"";
    }
    RunOn(screen, program, arguments, folder, exitCode);
    std::wstring shown = TextOf(screen);
    CloseHandle(screen);
    return shown;
}

ShownRun RunOnAShownConsole(const std::string& program, const std::vector<std::string>& arguments,
                            const std::filesystem::path& folder, const std::wstring& firstLine) {
    ShownRun run;
    const HANDLE screen = NewScreen();
    if (screen == INVALID_HANDLE_VALUE) {
        return run;
    }
    const HANDLE before = ShownScreen();
    const std::wstring line = firstLine + L"\r\n";
    DWORD written = 0;
    if (before == INVALID_HANDLE_VALUE ||
        !WriteConsoleW(screen, line.data(), static_cast<DWORD>(line.size()), &written, nullptr) ||
        !SetConsoleActiveScreenBuffer(screen)) {
        ADD_FAILURE() << "cannot show a console screen (Windows error " << GetLastError() << ")";
    } else {
        RunOn(screen, program, arguments, folder, &run.exitCode);
        run.shownAgain = IsShown(screen);
        // The row the check wrote on is not the run's: the text ends at the cursor.
        run.shown = TextOf(screen);
        SetConsoleActiveScreenBuffer(before);
    }
    if (before != INVALID_HANDLE_VALUE) {
        CloseHandle(before);
    }
    CloseHandle(screen);
    return run;
}

}  // namespace wintest
