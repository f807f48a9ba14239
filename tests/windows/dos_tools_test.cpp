// swconv.exe and texcopy.exe under Wine: the cases of swconv/tests/swconv_end_to_end_test.cpp and
// texcopy/tests/texcopy_end_to_end_test.cpp run on the Windows binaries too; these are the rows of
// Windows alone. Output files must come out byte for byte as on the native build; failures report
// Windows' own error code, which for files is the DOS number.
#include <filesystem>
#include <string>
#include <vector>

#include "swconv/tests/swconv_end_to_end.h"
#include "texcopy/tests/texcopy_end_to_end.h"

namespace swconv::tests {

using support::TemporaryFolder;
using support::WriteFile;

// Every failure that Windows can set up in a folder is one that every platform can.
std::vector<support::DosFailure> PlatformFailures() {
    return {};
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

// Every failure that Windows can set up in a folder is one that every platform can.
std::vector<support::DosFailure> PlatformFailures() {
    return {};
}

// The runner gives standard input through a pipe only, so output.tex reaches texcopy as its
// argument alone.
std::vector<SameFileRun> PlatformSameFileRuns() {
    return {};
}

}  // namespace texcopy::tests
