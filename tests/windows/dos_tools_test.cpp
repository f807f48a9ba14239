// swconv.exe and texcopy.exe under Wine: the cases of swconv/tests/swconv_end_to_end_test.cpp and
// texcopy/tests/texcopy_end_to_end_test.cpp run on the Windows binaries too; these are the rows of
// Windows alone. Output files must come out byte for byte as on the native build; failures report
// Windows' own error code, which for files is the DOS number, with the same line on standard
// error.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "runner.h"
#include "swconv/swconv.h"
#include "swconv/tests/swconv_end_to_end.h"
#include "texcopy/texcopy.h"
#include "texcopy/tests/texcopy_end_to_end.h"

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
        const support::Result help = wintest::RunProgram(wintest::Program(program), {"--help"},
                                                         folder.path());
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

}  // namespace
