// The real ne-write binary in fresh folders: a complete file and silence on success; on every
// failure a message naming the file and line or the symbol, exit code 1, and no output file.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "modules.h"
#include "ne/reader.h"
#include "support/end_to_end.h"
#include "support/program_runner.h"

namespace ne {
namespace {

using testing::ModuleFiles;
using testing::SymbolLine;

// The input files of a module in folder, under names with blanks, as the build may give them.
void Arrange(const support::TemporaryFolder& folder, const ModuleFiles& files) {
    support::WriteFile(folder / "my module.def", files.definition);
    support::WriteFile(folder / "code part.bin", std::string(files.code.begin(), files.code.end()));
    support::WriteFile(folder / "data part.bin", std::string(files.data.begin(), files.data.end()));
    support::WriteFile(folder / "the symbols.txt", files.symbols);
}

std::vector<std::string> Arguments(const std::string& output, std::uint32_t dataSize) {
    std::vector<std::string> arguments = {"--def",  "my module.def", "--code",    "code part.bin",
                                          "--data", "data part.bin", "--symbols", "the symbols.txt",
                                          "--out",  output};
    if (dataSize != 0) {
        arguments.push_back("--data-size");
        std::stringstream hex;  // in hexadecimal, as the option also takes it
        hex << "0x" << std::hex << dataSize;
        arguments.push_back(hex.str());
    }
    return arguments;
}

TEST(NeWrite, WritesTheModuleAndSaysNothing) {
    support::TemporaryFolder folder;
    ModuleFiles files = testing::Library();
    Arrange(folder, files);
    support::Result result =
        support::Run(NE_WRITE_BINARY, Arguments("KBDXLAT.DLL", files.dataSize), folder.path());
    EXPECT_EQ(result.exitCode, 0) << result.errors;
    EXPECT_EQ(result.output, "");
    EXPECT_EQ(result.errors, "");
    std::string written = support::ReadFile(folder / "KBDXLAT.DLL");
    std::vector<std::uint8_t> file(written.begin(), written.end());
    EXPECT_EQ(file, WriteModule(testing::Inputs(files)));  // the library's own file, byte for byte
    ReadModule module = ReadNe(file);
    EXPECT_EQ(module.segments[1].memorySize, 0x50u);
    EXPECT_EQ(support::Names(folder),
              (std::vector<std::string>{"KBDXLAT.DLL", "code part.bin", "data part.bin",
                                        "my module.def", "the symbols.txt"}));
}

TEST(NeWrite, FailuresNameTheirCauseAndLeaveNoOutput) {
    struct Case {
        const char* what;
        void (*change)(ModuleFiles&);
        std::vector<std::string> arguments;  // empty: the usual ones
        std::string message;                 // the whole of standard error
    };
    const Case cases[] = {
        {"an unknown export symbol",
         [](ModuleFiles& f) { f.definition += " GONE @4\n"; },
         {},
         "ne-write: the symbols.txt: no code symbol GONE for export GONE (my module.def:14)\n"},
        {"no ne_entry",
         [](ModuleFiles& f) {
             f.symbols = SymbolLine("WEP", 'T', 1) + SymbolLine("SETHOOKS", 'T', 2) +
                         SymbolLine("REMOVEHOOKS", 'T', 3);
         },
         {},
         "ne-write: the symbols.txt: no code symbol ne_entry for the entry point\n"},
        {"a malformed line",
         [](ModuleFiles& f) { f.definition.replace(f.definition.find("1024"), 4, "1024 2048"); },
         {},
         "ne-write: my module.def:8: HEAPSIZE takes one number\n"},
        {"a malformed export line",
         [](ModuleFiles& f) { f.definition += " FROBNICATE\n"; },
         {},
         "ne-write: my module.def:14: export FROBNICATE has no ordinal (@n)\n"},
        {"a duplicated ordinal",
         [](ModuleFiles& f) { f.definition += " AGAIN @2\n"; },
         {},
         "ne-write: my module.def:14: ordinal 2 of AGAIN is given already on line 12\n"},
        {"data larger than 64 KiB",
         [](ModuleFiles& f) { f.data.assign(0x10001, 0); },
         {},
         "ne-write: data part.bin: the data is 65537 bytes, more than a segment's 65536\n"},
        {"an import with a bad ordinal",
         [](ModuleFiles& f) { f.symbols += SymbolLine("__imp_USER_x1", 'D', 0x20, 4); },
         {},
         "ne-write: the symbols.txt: __imp_USER_x1 (line 12): the ordinal 'x1' is not a number "
         "from 1 to 65535\n"},
        {"a malformed symbol line",
         [](ModuleFiles& f) { f.symbols += "lonely\n"; },
         {},
         "ne-write: the symbols.txt:12: a symbol line is 'name type value [size]'\n"},
        {"a missing input",
         [](ModuleFiles&) {},
         {"--def", "absent.def", "--code", "code part.bin", "--data", "data part.bin", "--symbols",
          "the symbols.txt", "--out", "OUT.DLL"},
         "ne-write: absent.def: cannot open: No such file or directory\n"},
        {"an output in a missing folder",
         [](ModuleFiles&) {},
         {"--def", "my module.def", "--code", "code part.bin", "--data", "data part.bin",
          "--symbols", "the symbols.txt", "--out", "nowhere/OUT.DLL", "--data-size", "80"},
         "ne-write: nowhere/OUT.DLL: cannot create: No such file or directory\n"},
        {"a missing option",
         [](ModuleFiles&) {},
         {"--def", "my module.def", "--code", "code part.bin", "--data", "data part.bin", "--out",
          "OUT.DLL"},
         "ne-write: --symbols is missing\nusage: ne-write --def MODULE.def --code CODE.bin "
         "--data DATA.bin --symbols SYMBOLS.txt --out OUTPUT [--data-size N]\n"},
        {"an unknown option",
         [](ModuleFiles&) {},
         {"--stub", "x"},
         "ne-write: unknown option '--stub'\nusage: ne-write --def MODULE.def --code CODE.bin "
         "--data DATA.bin --symbols SYMBOLS.txt --out OUTPUT [--data-size N]\n"},
        {"a bad data size",
         [](ModuleFiles&) {},
         {"--def", "my module.def", "--code", "code part.bin", "--data", "data part.bin",
          "--symbols", "the symbols.txt", "--out", "OUT.DLL", "--data-size", "65537"},
         "ne-write: --data-size '65537' is not a number of bytes from 0 to 65536\n"},
        {"a data size in octal",
         [](ModuleFiles&) {},
         {"--def", "my module.def", "--code", "code part.bin", "--data", "data part.bin",
          "--symbols", "the symbols.txt", "--out", "OUT.DLL", "--data-size", "0o120"},
         "ne-write: --data-size '0o120' is not a number of bytes from 0 to 65536\n"},
        {"a negative data size",
         [](ModuleFiles&) {},
         {"--def", "my module.def", "--code", "code part.bin", "--data", "data part.bin",
          "--symbols", "the symbols.txt", "--out", "OUT.DLL", "--data-size", "-80"},
         "ne-write: --data-size '-80' is not a number of bytes from 0 to 65536\n"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.what);
        support::TemporaryFolder folder;
        ModuleFiles files = testing::Library();
        row.change(files);
        Arrange(folder, files);
        std::vector<std::string> arguments =
            row.arguments.empty() ? Arguments("OUT.DLL", files.dataSize) : row.arguments;
        support::Result result = support::Run(NE_WRITE_BINARY, arguments, folder.path());
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(result.output, "");
        EXPECT_EQ(result.errors, row.message);
        EXPECT_EQ(support::Names(folder),
                  (std::vector<std::string>{"code part.bin", "data part.bin", "my module.def",
                                            "the symbols.txt"}));
    }
}

}  // namespace
}  // namespace ne
