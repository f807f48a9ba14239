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

// The program writes straight into a screen buffer that this process also holds, so the text can
// be read back after the program has ended. When no screen or process can be made, the result is
// empty and exitCode keeps its old value.
std::wstring ShownOnAConsole(const std::string& program, const std::vector<std::string>& arguments,
                             const std::filesystem::path& folder, int* exitCode) {
    // TRUE makes the screen's handle inheritable; without it the child could not use it as its
    // output.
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
        // A process has at most one console, so the old one must go before AllocConsole can
        // succeed.
        FreeConsole();
        if (AllocConsole()) {
            screen = newScreen();
        }
    }
    if (screen == INVALID_HANDLE_VALUE) {
        ADD_FAILURE() << "no console screen (Windows error " << GetLastError() << ")";
        return L"";
    }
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
    // CreateProcessW may write into the command line, hence the mutable buffer.
    if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                        folder.wstring().c_str(), &startup, &process)) {
        ADD_FAILURE() << "cannot start " << program;
        CloseHandle(screen);
        return L"";
    }
    // Termination is asynchronous, so a second wait follows it; what the screen shows by then is
    // still returned.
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
    CONSOLE_SCREEN_BUFFER_INFO information{};
    std::wstring shown;
    if (GetConsoleScreenBufferInfo(screen, &information)) {
        const SHORT width = information.dwSize.X;
        // The cursor's row counts too: a lone "ab" and newline gives "ab\n\n".
        for (SHORT row = 0; row <= information.dwCursorPosition.Y; ++row) {
            std::wstring line(static_cast<std::size_t>(width), L' ');
            DWORD read = 0;
            ReadConsoleOutputCharacterW(screen, line.data(), static_cast<DWORD>(width),
                                        COORD{0, row}, &read);
            line.resize(read);
            // For a blank row the search gives npos, and npos + 1 wraps to 0, which erases the
            // whole line.
            line.erase(line.find_last_not_of(L' ') + 1);
            shown += line + L"\n";
        }
    }
    CloseHandle(screen);
    return shown;
}

}  // namespace wintest
