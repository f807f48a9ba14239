// swconv.exe and texcopy.exe on a console that the user sees: the run draws on a console screen
// buffer of its own and shows the user's screen again at its end, with the line that says what
// was written, or with a failure's report, below what the screen held before.
#include <gtest/gtest.h>

#include <string>

#include "console_screen.h"
#include "runner.h"
#include "swconv/swconv.h"
#include "texcopy/texcopy.h"

namespace {

using wintest::Program;
using wintest::ReadFile;
using wintest::RunOnAShownConsole;
using wintest::ShownOnAConsole;
using wintest::TemporaryFolder;
using wintest::WriteFile;

constexpr wchar_t kUserLine[] = L"the line the user had before the run";

// A text in code page 866 (ASCII here) as a console shows it.
std::wstring Wide(std::string_view text) {
    return std::wstring(text.begin(), text.end());
}

TEST(DosToolsConsole, TheUsersScreenComesBackWithWhatWasWritten) {
    struct Case {
        const char* what;
        std::string program;
        std::string input;
        int exitCode;
        std::wstring shown;  // below the user's line
    };
    const Case cases[] = {
        {"swconv", "swconv.exe", "one\r\n\xA2\r\nthree", 0,
         L"swconv: wrote \"INsw.TXT\", 3 lines.\n"},
        {"texcopy", "texcopy.exe", "one\r\n" + std::string(120, 'x') + "\r\n", 0,
         L"texcopy: wrote \"output.tex\", 2 lines.\n"
         L"texcopy: warning: 1 line was longer than 100 characters and was cut to 100.\n"},
        // The banner stands when the input is opened: its failure is told on the user's screen.
        {"swconv, a missing input", "swconv.exe", "", 2,
         Wide(dos::FormatRuntimeError(2, swconv::site::kOpenInput.location).substr(0, 31)) +
             L"\nswconv: cannot open \"IN.TXT\": no such file (error 2)\n"},
    };
    for (const Case& c : cases) {
        TemporaryFolder folder;
        if (!c.input.empty()) {
            WriteFile(folder.path() / "IN.TXT", c.input);
        }
        const wintest::ShownRun run =
            RunOnAShownConsole(Program(c.program), {"IN.TXT"}, folder.path(), kUserLine);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.what;
        EXPECT_TRUE(run.shownAgain) << c.what;
        // The cursor stands on the row after the last line.
        EXPECT_EQ(run.shown, std::wstring(kUserLine) + L"\n" + c.shown + L"\n")
            << c.what << ": " << std::filesystem::path(run.shown).string();
    }
}

// On a console screen that is not the one shown (standard output a buffer of its own), the
// run's drawing still goes to a buffer of its own, and the summary to standard output.
TEST(DosToolsConsole, AScreenThatIsNotShownGetsTheSummaryAlone) {
    TemporaryFolder folder;
    WriteFile(folder.path() / "IN.TXT", "one\r\n");
    int exitCode = -1;
    const std::wstring shown =
        ShownOnAConsole(Program("swconv.exe"), {"IN.TXT"}, folder.path(), &exitCode);
    EXPECT_EQ(exitCode, 0);
    EXPECT_EQ(shown, L"swconv: wrote \"INsw.TXT\", 1 line.\n\n")
        << std::filesystem::path(shown).string();
    EXPECT_EQ(ReadFile(folder.path() / "INsw.TXT"), "one\r\n");
}

}  // namespace
