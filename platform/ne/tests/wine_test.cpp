// Modules made by the writer, run by the 16-bit Windows subsystem of Wine: an application that
// calls KERNEL through import slots, and one that calls a library of its own by ordinal and by
// name, for each way of placing the library's segments. The programs write what they found to
// result.txt (Wine does not hand a 16-bit program's exit code back), which the tests read.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "modules.h"
#include "support/end_to_end.h"
#include "support/program_runner.h"

namespace ne {
namespace {

using testing::ModuleFiles;

void WriteModuleFile(const support::TemporaryFolder& folder, const std::string& name,
                     const ModuleFiles& files) {
    std::vector<std::uint8_t> bytes = WriteModule(testing::Inputs(files));
    support::WriteFile(folder / name, std::string(bytes.begin(), bytes.end()));
}

// Runs program in folder under Wine (cmake/wine-run.sh, in the tests' own prefix, made on the
// first run), within a bound that leaves room for making the prefix; a program that faults ends
// the run at once instead of waiting in Wine's debugger.
support::Result RunUnderWine(const support::TemporaryFolder& folder, const std::string& program) {
    ::setenv("WINEDLLOVERRIDES", "mscoree,mshtml=;winedbg.exe=d", 1);
    support::Limits limits;  // the files of a new prefix need the usual bound on a file's size
    limits.time = std::chrono::minutes(5);  // making the prefix takes up to 3 minutes, once
    return support::Run(NE_WINE_RUN, {"win32", NE_WINE_PREFIX, program}, folder.path(), "", limits);
}

std::string Result(const support::TemporaryFolder& folder) {
    std::ifstream stream(folder / "result.txt", std::ios::binary);
    return stream ? std::string(std::istreambuf_iterator<char>(stream), {}) : "(no result.txt)";
}

TEST(UnderWine, ApplicationCallsKernelThroughItsImportSlots) {
    support::TemporaryFolder folder;
    WriteModuleFile(folder, "NETEST.EXE", testing::FileWritingApplication());
    support::Result run = RunUnderWine(folder, "NETEST.EXE");
    ASSERT_FALSE(run.timedOut);
    EXPECT_EQ(Result(folder), "NE app ran\r\n") << run.errors;
}

TEST(UnderWine, ApplicationCallsItsLibraryByOrdinalAndByName) {
    // Every placement of the library's segments: its entries are fixed or movable ones, its
    // data selector word and the application's slots are patched wherever the segments lie.
    const char* placements[] = {
        "CODE PRELOAD FIXED\nDATA PRELOAD MOVEABLE SINGLE\n",
        "CODE PRELOAD MOVEABLE\nDATA PRELOAD MOVEABLE SINGLE\n",
        "CODE LOADONCALL MOVEABLE DISCARDABLE\nDATA LOADONCALL FIXED SINGLE\n",
        "CODE PRELOAD FIXED\nDATA PRELOAD FIXED SINGLE\n",
    };
    for (const char* placement : placements) {
        SCOPED_TRACE(placement);
        support::TemporaryFolder folder;
        ModuleFiles library = testing::ValueLibrary();
        library.definition = "LIBRARY NETLIB\nDESCRIPTION 'A library that gives two words'\n";
        library.definition += placement;
        library.definition += "HEAPSIZE 256\nEXPORTS\n  GETVALUE @2 RESIDENTNAME\n  OTHER @5\n";
        WriteModuleFile(folder, "NETLIB.DLL", library);
        WriteModuleFile(folder, "NECALLER.EXE", testing::LibraryCallingApplication());
        support::Result run = RunUnderWine(folder, "NECALLER.EXE");
        ASSERT_FALSE(run.timedOut);
        // GETVALUE and OTHER by ordinal through the slots, then both by name.
        EXPECT_EQ(Result(folder), "OKNROKNR") << run.errors;
    }
}

TEST(UnderWine, SharedDataFlagOfALibraryEntryGivesItsPrologTheLibrarysData) {
    // With the flag GETVALUE reads "OK" from the library's data; with NODATA the prolog keeps
    // the caller's DS, and GETVALUE reads the caller's word at 0010h, the offset of its first
    // import slot as the loader filled it. OTHER needs no data either way.
    for (bool noData : {false, true}) {
        SCOPED_TRACE(noData ? "NODATA" : "shared data");
        support::TemporaryFolder folder;
        WriteModuleFile(folder, "NETLIB.DLL", testing::PrologLibrary(noData));
        WriteModuleFile(folder, "NECALLER.EXE", testing::LibraryCallingApplication());
        support::Result run = RunUnderWine(folder, "NECALLER.EXE");
        ASSERT_FALSE(run.timedOut);
        std::string result = Result(folder);
        ASSERT_EQ(result.size(), 8u) << result << run.errors;
        EXPECT_EQ(result.substr(0, 2) == "OK", !noData) << result;
        EXPECT_EQ(result.substr(0, 4), result.substr(4, 4));  // by ordinal as by name
        EXPECT_EQ(result.substr(2, 2), "NR");
    }
}

}  // namespace
}  // namespace ne
