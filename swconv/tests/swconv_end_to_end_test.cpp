// The end-to-end cases of swconv that every platform shares: the real binary in fresh temporary
// folders, its output files byte for byte, reports and exit codes. Compiled into the native tests
// and into the Windows tests alike; each platform adds the rows that only its file system can
// set up (swconv_end_to_end.h).
#include "swconv_end_to_end.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "dos/dos.h"
#include "support/end_to_end.h"
#include "swconv/swconv.h"

namespace swconv::tests {
namespace {

using support::InFolder;
using support::Names;
using support::ReadFile;
using support::Result;
using support::TemporaryFolder;
using support::WriteFile;
namespace fs = std::filesystem;

// Runs swconv in the folder, or in its subfolder workFolder when one is given.
Result Swconv(const TemporaryFolder& folder, const std::vector<std::string>& arguments,
              const std::string& workFolder = "") {
    return support::Run(support::Program("swconv"), arguments, folder.path() / workFolder);
}

std::string Report(int number, dos::Location location) {
    return dos::FormatRuntimeError(number, location);
}

TEST(SwconvProgram, ConvertsByteForByte) {
    TemporaryFolder folder;
    const std::string marker(kMarker);
    // "Привет, мир!" with a marker, a line of 300 letters, a lone LF and a lone CR (each a line
    // end), Ё, a box sign, and a last line without its end; after the Ctrl-Z nothing counts.
    const std::string input = "\x8F\xE0\xA8\xA2\xA5\xE2, \xAC\xA8\xE0!" + marker + "\r\n" +
                              std::string(300, '\xA0') + "\r\n" + "a\nb\r" + "\xF0\xB3\r\n" +
                              "end\x1a" + "after\r\n";
    const std::string a = "\\UNICODE{0x430}";
    const std::string expected =
        "\\UNICODE{0x41f}\\UNICODE{0x440}\\UNICODE{0x438}\\UNICODE{0x432}\\UNICODE{0x435}"
        "\\UNICODE{0x442}, \\UNICODE{0x43c}\\UNICODE{0x438}\\UNICODE{0x440}!\r\n" +
        [&] {
            std::string line;
            for (int i = 0; i < 255; ++i) {
                line += a;
            }
            return line;
        }() +
        "\r\na\r\nb\r\n\\UNICODE{0x401}\\UNICODE{0x2502}\r\nend\r\n";
    WriteFile(folder / "TEXT.TXT", input);
    Result result = Swconv(folder, {"TEXT.TXT"});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.output, "");  // not a terminal: nothing drawn
    EXPECT_EQ(ReadFile(folder / "TEXTsw.TXT"), expected);
    EXPECT_EQ(ReadFile(folder / "TEXT.TXT"), input);
}

// Every code page 866 byte but the line ends CR and LF and the end-of-text Ctrl-Z, each on a
// line of its own: every byte from 0x80 up (letters, signs and line drawing) becomes the escape
// of its code point, at least three digits; ASCII stays as it is. The escapes are written out
// here from the code page's published table, not from the program's.
TEST(SwconvProgram, WritesEveryByteThroughTheLetterTable) {
    const unsigned kUpperHalf[128] = {
        0x410,  0x411,  0x412,  0x413,  0x414,  0x415,  0x416,  0x417,  0x418,  0x419,  0x41a,
        0x41b,  0x41c,  0x41d,  0x41e,  0x41f,  0x420,  0x421,  0x422,  0x423,  0x424,  0x425,
        0x426,  0x427,  0x428,  0x429,  0x42a,  0x42b,  0x42c,  0x42d,  0x42e,  0x42f,  0x430,
        0x431,  0x432,  0x433,  0x434,  0x435,  0x436,  0x437,  0x438,  0x439,  0x43a,  0x43b,
        0x43c,  0x43d,  0x43e,  0x43f,  0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562,
        0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255d, 0x255c, 0x255b, 0x2510, 0x2514, 0x2534,
        0x252c, 0x251c, 0x2500, 0x253c, 0x255e, 0x255f, 0x255a, 0x2554, 0x2569, 0x2566, 0x2560,
        0x2550, 0x256c, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256b,
        0x256a, 0x2518, 0x250c, 0x2588, 0x2584, 0x258c, 0x2590, 0x2580, 0x440,  0x441,  0x442,
        0x443,  0x444,  0x445,  0x446,  0x447,  0x448,  0x449,  0x44a,  0x44b,  0x44c,  0x44d,
        0x44e,  0x44f,  0x401,  0x451,  0x404,  0x454,  0x407,  0x457,  0x40e,  0x45e,  0x0b0,
        0x2219, 0x0b7,  0x221a, 0x2116, 0x0a4,  0x25a0, 0x0a0,
    };
    std::string input;
    std::string expected;
    for (unsigned byte = 0; byte < 256; ++byte) {
        if (byte == 0x0A || byte == 0x0D || byte == 0x1A) {
            continue;
        }
        input += static_cast<char>(byte);
        input += "\r\n";
        if (byte < 0x80) {
            expected += static_cast<char>(byte);
        } else {
            char escape[32];
            std::snprintf(escape, sizeof escape, "\\UNICODE{0x%03x}", kUpperHalf[byte - 0x80]);
            expected += escape;
        }
        expected += "\r\n";
    }
    TemporaryFolder folder;
    WriteFile(folder / "BYTES.TXT", input);
    Result result = Swconv(folder, {"BYTES.TXT"});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.output, "");
    EXPECT_EQ(result.errors, "");  // all of code page 866 is no UTF-8
    EXPECT_EQ(ReadFile(folder / "BYTESsw.TXT"), expected);
}

// Every regular file under the folder, by its path from there with "/" between folders,
// sorted.
std::vector<std::string> AllFiles(const TemporaryFolder& folder) {
    std::vector<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder.path())) {
        if (entry.is_regular_file()) {
            files.push_back(fs::relative(entry.path(), folder.path()).generic_string());
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

TEST(SwconvProgram, NamesTheOutputFromTheFirstArgument) {
    std::vector<NamingCase> cases = {
        {{"DOCUMENT.TXT"}, "DOCUMENT.TXT", "DOCUMEsw.TXT"},
        {{"A.B.C"}, "A.B.C", "Asw.B.C"},
        {{"README"}, "README", "READMEsw"},
        {{"LONGNAME"}, "LONGNAME", "LONGNAsw"},
        {{"a b.txt"}, "a b.txt", "a bsw.txt"},  // the argument whole, blanks included
        {{"my long file name.txt"}, "my long file name.txt", "my lonsw.txt"},
        {{"FIRST.TXT", "SECOND.TXT"}, "FIRST.TXT", "FIRSTsw.TXT"},
        {{"two words.txt", "ignored"}, "two words.txt", "two wosw.txt"},
        {{InFolder("New folder", "a b.txt")}, "New folder/a b.txt", "New folder/a bsw.txt"},
        // The output goes beside the input, the folder part as written.
        {{InFolder("sub", "PRIMER.TXT")}, "sub/PRIMER.TXT", "sub/PRIMERsw.TXT"},
        {{InFolder("longfolder", "PRIMER.TXT")},
         "longfolder/PRIMER.TXT",
         "longfolder/PRIMERsw.TXT"},
        {{InFolder(".", "a.txt")}, "a.txt", "asw.txt"},
        {{InFolder("..", InFolder("x", "DOCUMENT.TXT"))},
         "x/DOCUMENT.TXT",
         "x/DOCUMEsw.TXT",
         "work"},
        {{InFolder("a.d", "README")}, "a.d/README", "a.d/READMEsw"},
        {{InFolder(InFolder("sub", "deeper"), "A.TXT")}, "sub/deeper/A.TXT", "sub/deeper/Asw.TXT"},
        {{"PRIMER.TXT"}, "abs/PRIMER.TXT", "abs/PRIMERsw.TXT", "", ArgumentStart::kFolder},
    };
    for (NamingCase& platformCase : PlatformNamingCases()) {
        cases.push_back(platformCase);
    }
    for (const NamingCase& c : cases) {
        TemporaryFolder folder;
        const fs::path input = folder.path() / fs::path(c.input);
        fs::create_directories(input.parent_path());
        fs::create_directories(folder.path() / c.workFolder);
        WriteFile(input, "x");
        std::vector<std::string> arguments = c.arguments;
        if (c.start == ArgumentStart::kFolder) {
            // The whole name of the input's folder, as the system spells it.
            arguments[0] = (input.parent_path() / arguments[0]).string();
        } else if (c.start == ArgumentStart::kDrive) {
            arguments[0] = folder.path().root_name().string() + arguments[0];
        }
        Result result = Swconv(folder, arguments, c.workFolder);
        EXPECT_EQ(result.exitCode, 0) << arguments[0];
        EXPECT_EQ(result.output, "") << arguments[0];
        std::vector<std::string> expected = {c.input, c.output};
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(AllFiles(folder), expected) << arguments[0];
        EXPECT_EQ(ReadFile(folder.path() / fs::path(c.output)), "x\r\n") << arguments[0];
    }
}

// At the end of a complete run one line on standard error for each thing worth a word: a
// UTF-8 input (and its bytes that were not UTF-8), lines cut. A clean code page 866 text gives
// nothing there, and neither does a Unix text, which is read line by line. The output file and
// the exit code are as without the lines.
TEST(SwconvProgram, TellsHowTheTextWasReadAndWhatWasCut) {
    const std::string oneCut =
        "swconv: warning: 1 line was longer than 255 characters and was cut to 255.\r\n";
    const std::string utf8 = "swconv: the input was read as UTF-8 text.\r\n";
    // "Ёлка у крыльца" in code page 866 and in UTF-8, and a box of line drawing signs.
    const std::string cp866 = "\xF0\xAB\xAA\xA0 \xE3 \xAA\xE0\xEB\xAB\xEC\xE6\xA0";
    const std::string utf8Text =
        "\xD0\x81\xD0\xBB\xD0\xBA\xD0\xB0 \xD1\x83 \xD0\xBA\xD1\x80\xD1\x8B\xD0\xBB\xD1\x8C"
        "\xD1\x86\xD0\xB0";
    const std::string box = "\xC9\xCD\xCD\xBB\r\n\xBA" + cp866 + "\xBA\r\n\xC8\xCD\xCD\xBC\r\n";
    std::string unixText;
    for (int line = 1; line <= 50; ++line) {
        unixText += "line " + std::to_string(line) + " of a text written on Unix\n";
    }
    struct Case {
        const char* what;
        std::string input;
        std::string errors;
    };
    const Case cases[] = {
        {"clean DOS text", cp866 + "\r\n" + box + std::string(255, '\xA0') + "\r\n", ""},
        {"an empty file", "", ""},
        {"a Unix text is cut nowhere", unixText, ""},
        {"one line of 256", std::string(256, 'a') + "\r\nnext\r\n", oneCut},
        {"two long lines", std::string(300, '\xA0') + "\r" + std::string(1000, 'b'),
         "swconv: warning: 2 lines were longer than 255 characters and were cut to 255.\r\n"},
        {"a UTF-8 text", utf8Text + "\r\n" + utf8Text + "\r\n", utf8},
        {"a UTF-8 Unix text with a long line", unixText + utf8Text + "\n" + std::string(300, 'x'),
         utf8 + oneCut},
        {"UTF-8 after the Ctrl-Z", cp866 + "\r\n\x1a" + utf8Text + std::string(300, 'x'), ""},
    };
    for (const Case& c : cases) {
        TemporaryFolder folder;
        WriteFile(folder / "IN.TXT", c.input);
        Result result = Swconv(folder, {"IN.TXT"});
        EXPECT_EQ(result.exitCode, 0) << c.what;
        EXPECT_EQ(result.output, "") << c.what;
        EXPECT_EQ(result.errors, c.errors) << c.what;
        EXPECT_TRUE(fs::exists(folder / "INsw.TXT")) << c.what;
    }
}

// The same text in code page 866 with CR LF, in code page 866 with LF, and in UTF-8 with and
// without a byte order mark gives the same SW 3.0 file.
TEST(SwconvProgram, EveryFormOfATextGivesTheSameOutput) {
    const std::string dosText =
        "\x81\xAB\xAE\xAA \xFC"
        "5 \xAF\xE0\xA8\xAC\xA5\xAD\xF1\xAD, 20\xF8"
        "C\r\n"
        "\xDA\xC4\xC4\xBF\r\n";  // "Блок №5 применён, 20°C", "┌──┐"
    const std::string unixText =
        "\x81\xAB\xAE\xAA \xFC"
        "5 \xAF\xE0\xA8\xAC\xA5\xAD\xF1\xAD, 20\xF8"
        "C\n"
        "\xDA\xC4\xC4\xBF\n";
    const std::string utf8Text =
        "\xD0\x91\xD0\xBB\xD0\xBE\xD0\xBA \xE2\x84\x96"
        "5 \xD0\xBF\xD1\x80\xD0\xB8\xD0\xBC\xD0\xB5"
        "\xD0\xBD\xD1\x91\xD0\xBD, 20\xC2\xB0"
        "C\n\xE2\x94\x8C\xE2\x94\x80\xE2\x94\x80\xE2\x94\x90\n";
    const std::string expected =
        "\\UNICODE{0x411}\\UNICODE{0x43b}\\UNICODE{0x43e}\\UNICODE{0x43a} \\UNICODE{0x2116}5 "
        "\\UNICODE{0x43f}\\UNICODE{0x440}\\UNICODE{0x438}\\UNICODE{0x43c}\\UNICODE{0x435}"
        "\\UNICODE{0x43d}\\UNICODE{0x451}\\UNICODE{0x43d}, 20\\UNICODE{0x0b0}C\r\n"
        "\\UNICODE{0x250c}\\UNICODE{0x2500}\\UNICODE{0x2500}\\UNICODE{0x2510}\r\n";
    for (const std::string& input : {dosText, unixText, utf8Text, "\xEF\xBB\xBF" + utf8Text}) {
        TemporaryFolder folder;
        WriteFile(folder / "IN.TXT", input);
        Result result = Swconv(folder, {"IN.TXT"});
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_EQ(ReadFile(folder / "INsw.TXT"), expected) << input;
    }
}

TEST(SwconvProgram, FailuresReportTheDosNumberAndTheReason) {
    std::vector<support::DosFailure> cases = {
        {"missing input", [](const TemporaryFolder&) {}, "MISSING.TXT", 2, site::kOpenInput,
         "swconv: cannot open \"MISSING.TXT\": no such file (error 2)"},
        {"missing folder", [](const TemporaryFolder&) {}, InFolder("NODIR", "A.TXT"), 3,
         site::kOpenInput,
         "swconv: cannot open \"" + InFolder("NODIR", "A.TXT") + "\": no such folder (error 3)"},
        {"input a folder",
         [](const TemporaryFolder& folder) { fs::create_directory(folder / "DIR.TXT"); }, "DIR.TXT",
         5, site::kOpenInput, "swconv: cannot open \"DIR.TXT\": access denied (error 5)"},
        {"output an existing folder",
         [](const TemporaryFolder& folder) {
             WriteFile(folder / "A.TXT", "abc\r\n");
             fs::create_directory(folder / "Asw.TXT");
         },
         "A.TXT", 5, site::kCreateOutput,
         "swconv: cannot create \"Asw.TXT\": access denied (error 5)"},
    };
    for (support::DosFailure& failure : PlatformFailures()) {
        cases.push_back(failure);
    }
    for (const support::DosFailure& c : cases) {
        TemporaryFolder folder;
        c.arrange(folder);
        std::vector<std::string> before = Names(folder);
        Result result = Swconv(folder, {c.argument});
        EXPECT_EQ(result.exitCode, c.number) << c.what;
        EXPECT_EQ(result.output, Report(c.number, c.site.location)) << c.what;
        EXPECT_EQ(result.errors, c.errorLine + "\r\n") << c.what;
        if (c.site.location.offset <= site::kCreateOutput.location.offset) {
            EXPECT_EQ(Names(folder), before) << c.what << ": nothing created";
        }
    }
}

TEST(SwconvProgram, NoArgumentGivesUsage) {
    TemporaryFolder folder;
    Result result = Swconv(folder, {});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.output, kUsage);
    EXPECT_TRUE(Names(folder).empty());
}

TEST(SwconvProgram, RefusesAnOutputThatIsTheInput) {
    const std::string content = "\x80\xA0\r\n";
    std::vector<SameFileCase> cases = {
        {"earlier output again", "DOCUMEsw.TXT",
         [](const TemporaryFolder& folder) { WriteFile(folder / "DOCUMEsw.TXT", "\x80\xA0\r\n"); }},
        {"hard link to the input", "A.TXT",
         [](const TemporaryFolder& folder) {
             WriteFile(folder / "A.TXT", "\x80\xA0\r\n");
             fs::create_hard_link(folder / "A.TXT", folder / "Asw.TXT");
         }},
        {"earlier output in a folder again", InFolder("sub", "DOCUMEsw.TXT"),
         [](const TemporaryFolder& folder) {
             fs::create_directory(folder / "sub");
             WriteFile(folder / "sub" / "DOCUMEsw.TXT", "\x80\xA0\r\n");
         }},
    };
    for (SameFileCase& platformCase : PlatformSameFileCases()) {
        cases.push_back(platformCase);
    }
    for (const SameFileCase& c : cases) {
        TemporaryFolder folder;
        c.arrange(folder);
        std::vector<std::string> before = Names(folder);
        Result result = Swconv(folder, {c.argument});
        EXPECT_EQ(result.exitCode, 1) << c.what;
        EXPECT_EQ(result.output, "swconv: the output file " + DeriveOutputName(c.argument) +
                                     " would be the input file itself; nothing converted.\r\n")
            << c.what;
        EXPECT_EQ(Names(folder), before) << c.what;
        for (const std::string& name : before) {
            if (fs::is_regular_file(folder / name)) {
                EXPECT_EQ(ReadFile(folder / name), content) << c.what << ": " << name;
            }
        }
    }
}

}  // namespace
}  // namespace swconv::tests
