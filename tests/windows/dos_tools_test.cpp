// swconv.exe and texcopy.exe under Wine: the cases of swconv/tests/swconv_end_to_end_test.cpp and
// texcopy/tests/texcopy_end_to_end_test.cpp run on the Windows binaries too; these are the rows of
// Windows alone. Output files must come out byte for byte as on the native build; failures report
// Windows' own error code, which for files is the DOS number, with the same line on standard
// error.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <string>
#include <vector>

#include "runner.h"
#include "swconv/swconv.h"
#include "swconv/tests/swconv_end_to_end.h"
#include "texcopy/tests/texcopy_end_to_end.h"
#include "texcopy/texcopy.h"

namespace swconv::tests {

using support::TemporaryFolder;
using support::WriteFile;

// A name that Windows cannot take (a '?', which no Windows name holds) is error 123.
std::vector<support::DosFailure> PlatformFailures() {
    return {
        {"a name Windows cannot take", [](const TemporaryFolder&) {}, "A?.TXT", 123,
         site::kOpenInput, "swconv: cannot open \"A?.TXT\": invalid name (error 123)"},
    };
}

std::vector<SameFileCase> PlatformSameFileCases() {
    return {
        // Windows names are not case sensitive: DOCUMEsw.TXT is the file DOCUMESW.TXT.
        {"the output name in other letter case", "DOCUMESW.TXT",
         [](const TemporaryFolder& folder) { WriteFile(folder / "DOCUMESW.TXT", "\x80\xA0\r\n"); }},
    };
}

// A forward slash separates folders on Windows too, and a drive's ":" ends the folder part:
// "C:PRIMER.TXT" is PRIMER.TXT in the current folder of drive C.
std::vector<NamingCase> PlatformNamingCases() {
    return {
        {{"sub/PRIMER.TXT"}, "sub/PRIMER.TXT", "sub/PRIMERsw.TXT"},
        {{"sub\\mixed/PRIMER.TXT"}, "sub/mixed/PRIMER.TXT", "sub/mixed/PRIMERsw.TXT"},
        {{"PRIMER.TXT"}, "PRIMER.TXT", "PRIMERsw.TXT", "", ArgumentStart::kDrive},
        {{"DOCUMENT"}, "DOCUMENT", "DOCUMEsw", "", ArgumentStart::kDrive},
    };
}

}  // namespace swconv::tests

namespace texcopy::tests {

// A name that Windows cannot take (a '?', which no Windows name holds) is error 123.
std::vector<support::DosFailure> PlatformFailures() {
    return {
        {"a name Windows cannot take", [](const support::TemporaryFolder&) {}, "a?.txt", 123,
         site::kOpenInput, "texcopy: cannot open \"a?.txt\": invalid name (error 123)"},
    };
}

// The runner gives standard input through a pipe only, so output.tex reaches texcopy as its
// argument alone.
std::vector<SameFileRun> PlatformSameFileRuns() {
    return {};
}

}  // namespace texcopy::tests

namespace {

// "/?" alone asks every program for its help, as on Windows it does: the same answer, status and
// empty standard error as --help; with another argument it is no question.
TEST(WindowsHelp, SlashQuestionIsHelpForEveryProgram) {
    for (const char* program : {"swconv.exe", "texcopy.exe", "wmill.exe", "kbdhost.exe"}) {
        SCOPED_TRACE(program);
        support::TemporaryFolder folder;
        const support::Result help =
            wintest::RunProgram(wintest::Program(program), {"--help"}, folder.path());
        const support::Result asked =
            wintest::RunProgram(wintest::Program(program), {"/?"}, folder.path());
        EXPECT_EQ(help.exitCode, 0);
        EXPECT_NE(help.output, "");
        EXPECT_EQ(asked.exitCode, help.exitCode);
        EXPECT_EQ(asked.output, help.output);
        EXPECT_EQ(asked.errors, "");
    }
    support::TemporaryFolder folder;
    const support::Result notAlone =
        wintest::RunProgram(wintest::Program("texcopy.exe"), {"/?", "x"}, folder.path());
    EXPECT_EQ(notAlone.exitCode, 123);  // the name "/?" holds a '?', which no name may
    EXPECT_EQ(notAlone.errors, "texcopy: cannot open \"/?\": invalid name (error 123)\r\n");
}

// The text of the console the test is attached to, its lines joined by LF with their trailing
// blanks dropped.
std::wstring ConsoleText() {
    const HANDLE screen =
        CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    CONSOLE_SCREEN_BUFFER_INFO information{};
    std::wstring shown;
    if (screen != INVALID_HANDLE_VALUE && GetConsoleScreenBufferInfo(screen, &information)) {
        for (SHORT row = 0; row <= information.dwCursorPosition.Y; ++row) {
            std::wstring line(static_cast<std::size_t>(information.dwSize.X), L' ');
            DWORD read = 0;
            ReadConsoleOutputCharacterW(screen, line.data(), static_cast<DWORD>(line.size()),
                                        COORD{0, row}, &read);
            line.resize(read);
            line.erase(line.find_last_not_of(L' ') + 1);
            shown += line + L"\n";
        }
    }
    if (screen != INVALID_HANDLE_VALUE) {
        CloseHandle(screen);
    }
    return shown;
}

// Presses Enter on the console the test is attached to.
bool PressEnter() {
    const HANDLE input =
        CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    if (input == INVALID_HANDLE_VALUE) {
        return false;
    }
    INPUT_RECORD keys[2]{};
    for (int i = 0; i < 2; ++i) {
        keys[i].EventType = KEY_EVENT;
        keys[i].Event.KeyEvent.bKeyDown = i == 0;
        keys[i].Event.KeyEvent.wRepeatCount = 1;
        keys[i].Event.KeyEvent.wVirtualKeyCode = VK_RETURN;
        keys[i].Event.KeyEvent.uChar.UnicodeChar = L'\r';
    }
    DWORD written = 0;
    const bool pressed = WriteConsoleInputW(input, keys, 2, &written) && written == 2;
    CloseHandle(input);
    return pressed;
}

// swconv.exe started with no file in a console of its own, as a double click starts it, says
// what it is and how it is used, and keeps the window until Enter is pressed. The test borrows
// the program's console to read it and to press Enter, then takes a console again (its
// parent's, or a new one), so that the programs later tests start share it.
TEST(WindowsDoubleClick, SwconvExplainsItselfAndWaitsForEnter) {
    support::TemporaryFolder folder;
    std::wstring commandLine =
        L"\"" + std::filesystem::path(wintest::Program("swconv.exe")).wstring() + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_HIDE;
    PROCESS_INFORMATION process{};
    ASSERT_TRUE(CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE,
                               CREATE_NEW_CONSOLE, nullptr, folder.path().wstring().c_str(),
                               &startup, &process));
    // Still running after three seconds: it waits.
    const bool waited = WaitForSingleObject(process.hProcess, 3000) == WAIT_TIMEOUT;
    EXPECT_TRUE(waited) << "swconv ended without waiting for Enter";
    std::wstring shown;
    bool ended = !waited;
    if (waited) {
        FreeConsole();
        EXPECT_TRUE(AttachConsole(process.dwProcessId));
        shown = ConsoleText();
        EXPECT_TRUE(PressEnter());
        ended = WaitForSingleObject(process.hProcess, 20000) == WAIT_OBJECT_0;
        EXPECT_TRUE(ended) << "swconv did not end after Enter";
        FreeConsole();
        if (!AttachConsole(ATTACH_PARENT_PROCESS)) {
            AllocConsole();
        }
    }
    if (!ended) {
        TerminateProcess(process.hProcess, 99);
        WaitForSingleObject(process.hProcess, 5000);
    }
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeProcess(process.hProcess, &code));
    EXPECT_EQ(code, static_cast<DWORD>(swconv::kRefusedExitCode));
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    const std::wstring introduction =
        L"swconv converts a DOS text file, in code page 866 or UTF-8, into SW 3.0 input:\n"
        L"every Russian letter and sign becomes its SW Unicode escape \\UNICODE{0x...}.\n";
    EXPECT_EQ(shown.substr(0, introduction.size()), introduction);
    EXPECT_NE(shown.find(L"\n    swconv FILE.TXT\n"), std::wstring::npos);
    EXPECT_NE(shown.find(L"\nPress Enter to close this window.\n"), std::wstring::npos);
}

}  // namespace
