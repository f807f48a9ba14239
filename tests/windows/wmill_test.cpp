// wmill.exe under Wine: the cases of wmill_end_to_end_test.cpp run on the Windows binary too;
// these are the ones of Windows alone. Files must come out byte for byte as on the native build;
// the console text is the same once the CR that Windows puts before each LF is taken out.
#include <windows.h>

#include <filesystem>
#include <string>
#include <vector>

#include "wmill_end_to_end.h"

namespace wmill::tests {

// Windows names are not case sensitive: IN.TXT is the file in.txt.
std::vector<std::string> PlatformSpellingsOfInput() {
    return {"IN.TXT"};
}

namespace {

namespace fs = std::filesystem;

// Windows does not open a folder as a file at all, so a folder named as the dictionary or the
// input fails at the opening, where a POSIX system fails at the first read; the reasons that
// Windows alone gives are told in the same words as every reason.
TEST_F(WmillBinary, WindowsFailuresTellTheFileAndTheReason) {
    // A file that this test holds open, sharing it with no one.
    Write("held.txt", "held\r\n");
    const HANDLE held = ::CreateFileW(Path("held.txt").c_str(), GENERIC_READ, 0, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    ExpectFailures({
        {{"in.txt", "out.txt", "folder"},
         "Can't open folder\n",
         "wmill: cannot open \"folder\": is a folder\n"},
        {{"folder", "out.txt", "dict.txt"},
         DictionaryRead() + "Can't open folder\n",
         "wmill: cannot open \"folder\": is a folder\n"},
        {{"in.txt", "held.txt", "dict.txt"},
         DictionaryRead() + "Can't open held.txt\n",
         "wmill: cannot create \"held.txt\": the file is in use by another program\n"},
        {{"held.txt", "out.txt", "dict.txt"},
         DictionaryRead() + "Can't open held.txt\n",
         "wmill: cannot open \"held.txt\": the file is in use by another program\n"},
        {{"in.txt", "out?.txt", "dict.txt"},
         DictionaryRead() + "Can't open out?.txt\n",
         "wmill: cannot create \"out?.txt\": the name is not valid\n"},
    });
    ::CloseHandle(held);
    EXPECT_EQ(Read("held.txt"), "held\r\n");
}

// /? as the whole command line asks for the usage lines, as --help does; with other arguments
// it is a name like any other.
TEST_F(WmillBinary, SlashQuestionMarkAloneIsHelp) {
    const std::string usage =
        "Usage: WMill filename outfname dictname [r]\nSee wmill.doc for details\n";
    EXPECT_EQ(RunWmill({"/?"}), 0);
    EXPECT_EQ(console, usage);
    Write("dict.txt", "a b\n");
    EXPECT_EQ(RunWmill({"/?", "out.txt", "dict.txt"},
                       "wmill: cannot open \"/?\": the name is not valid\n"),
              1);
    EXPECT_EQ(console, kBanner + DictionaryRead() + "Can't open /?\n");
    EXPECT_FALSE(Exists("out.txt"));
}

// A handle of the test's that is closed when it goes.
struct Handle {
    HANDLE handle;
    ~Handle() {
        if (handle != nullptr && handle != INVALID_HANDLE_VALUE) {
            ::CloseHandle(handle);
        }
    }
};

// Presses Enter on the console of the process `id`, borrowing that console for a moment; false
// when it cannot be reached. The test then takes a console again (its parent's, or a new one),
// so that the programs that later tests start share it, as from a command prompt.
bool PressEnterOnTheConsoleOf(DWORD id) {
    struct Restored {
        ~Restored() {
            ::FreeConsole();
            if (!::AttachConsole(ATTACH_PARENT_PROCESS)) {
                ::AllocConsole();
            }
        }
    } restored;
    ::FreeConsole();
    if (!::AttachConsole(id)) {
        return false;
    }
    const Handle input{::CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                                     nullptr)};
    INPUT_RECORD keys[2] = {};
    for (int index = 0; index < 2; ++index) {
        keys[index].EventType = KEY_EVENT;
        keys[index].Event.KeyEvent.bKeyDown = index == 0;
        keys[index].Event.KeyEvent.wRepeatCount = 1;
        keys[index].Event.KeyEvent.wVirtualKeyCode = VK_RETURN;
        keys[index].Event.KeyEvent.uChar.UnicodeChar = L'\r';
    }
    DWORD written = 0;
    return input.handle != INVALID_HANDLE_VALUE &&
           ::WriteConsoleInputW(input.handle, keys, 2, &written) && written == 2;
}

// Started as by a double click (no arguments, a console of its own), wmill.exe explains itself
// after the usage, naming the folder of the shipped dictionary (its own), and waits for Enter
// before it ends; started on a console it shares, it ends at once (TooFewArgumentsShowTheUsage).
TEST_F(WmillBinary, ADoubleClickIsExplainedAndWaitsForEnter) {
    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    const Handle output{::CreateFileW(Path("shown.txt").c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                                      &inherited, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr)};
    ASSERT_NE(output.handle, INVALID_HANDLE_VALUE);
    const fs::path program = support::Program("wmill");
    std::wstring commandLine = L"\"" + program.wstring() + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES | STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_HIDE;
    startup.hStdOutput = output.handle;
    startup.hStdError = output.handle;
    PROCESS_INFORMATION process{};
    const bool started =
        ::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, CREATE_NEW_CONSOLE,
                         nullptr, Path("").wstring().c_str(), &startup, &process);
    // Only wmill inherits the file: a console the test takes later must not hold it.
    ::SetHandleInformation(output.handle, HANDLE_FLAG_INHERIT, 0);
    ASSERT_TRUE(started);
    const Handle processHandle{process.hProcess};
    const Handle threadHandle{process.hThread};
    const bool waited = ::WaitForSingleObject(process.hProcess, 3000) == WAIT_TIMEOUT;
    EXPECT_TRUE(waited) << "wmill ended without waiting for Enter";
    bool ended = !waited;
    if (waited) {
        EXPECT_TRUE(PressEnterOnTheConsoleOf(process.dwProcessId));
        ended = ::WaitForSingleObject(process.hProcess, 20000) == WAIT_OBJECT_0;
        EXPECT_TRUE(ended) << "wmill did not end after Enter";
    }
    if (!ended) {
        ::TerminateProcess(process.hProcess, 99);
        ::WaitForSingleObject(process.hProcess, 5000);
    }
    DWORD exitCode = 0;
    EXPECT_TRUE(::GetExitCodeProcess(process.hProcess, &exitCode));
    EXPECT_EQ(exitCode, 1u);

    const std::string shown = support::ConsoleLines(Read("shown.txt"));
    const std::string usage =
        "Usage: WMill filename outfname dictname [r]\nSee wmill.doc for details\n";
    EXPECT_EQ(shown.substr(0, kBanner.size() + usage.size()), kBanner + usage);
    const std::string before = "translit-1251.dic, is in the folder ";
    const std::size_t start = shown.find(before);
    ASSERT_NE(start, std::string::npos) << shown;
    const std::size_t end = shown.find(". A fourth argument", start);
    ASSERT_NE(end, std::string::npos) << shown;
    const std::string folder = shown.substr(start + before.size(), end - start - before.size());
    EXPECT_EQ((fs::path(folder) / "wmill.exe").lexically_normal(), program.lexically_normal());
    EXPECT_NE(shown.find("  wmill letters.txt latin.txt \"" + folder + "translit-1251.dic\"\n"),
              std::string::npos)
        << shown;
    const std::string last = "Press Enter to close this window.\n";
    ASSERT_GE(shown.size(), last.size());
    EXPECT_EQ(shown.substr(shown.size() - last.size()), last);
}

}  // namespace
}  // namespace wmill::tests
