// Cyrillic names, as arguments and as files, for the three programs that take file names. The
// tests run once in a Western and once in a Russian Wine locale (ANSI code page 1252 or 1251):
// the names must work in both, because the programs read their command line as UTF-16 and
// open files by their UTF-16 names. Redirected, wmill shows a name in the ANSI code page; the
// DOS tools hold names in code page 866, their own, so a name with a character that code page
// 866 lacks is refused as an invalid name (error 123).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "console_screen.h"
#include "runner.h"

namespace {

using wintest::Program;
using wintest::ReadFile;
using wintest::RunProgram;
using wintest::ShownOnAConsole;
using wintest::TemporaryFolder;
using wintest::Utf8Path;
using wintest::WithoutCarriageReturns;
using wintest::WriteFile;

// A UTF-8 text in the ANSI code page of this process, the Windows programs' own for what they
// write to a file or pipe: '?' for each character it lacks.
std::string InAnsiCodePage(const std::string& utf8) {
    const std::wstring wide = Utf8Path(utf8).wstring();
    const int length = WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()),
                                           nullptr, 0, "?", nullptr);
    std::string bytes(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), bytes.data(), length,
                        "?", nullptr);
    return bytes;
}

// The test runs in the locale it was started in: Russian (ANSI code page 1251) or Western
// (1252).
TEST(Locale, IsTheOneAsked) {
    const char* locale = std::getenv("LC_ALL");
    ASSERT_NE(locale, nullptr);
    EXPECT_EQ(GetACP(), std::string(locale).rfind("ru_RU", 0) == 0 ? 1251u : 1252u) << locale;
}

TEST(WmillNames, CyrillicArgumentsOpenTheirFilesAndAreShown) {
    TemporaryFolder folder;
    const std::string input = "вход.txt";
    const std::string output = "выход.txt";
    const std::string dictionary = "словарь.dic";
    WriteFile(folder.path() / Utf8Path(input), "my colour\r\n");
    WriteFile(folder.path() / Utf8Path(dictionary), "colour color\r\n");
    const auto run = RunProgram(Program("wmill.exe"), {input, output, dictionary}, folder.path());
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(ReadFile(folder.path() / Utf8Path(output)), "my color\r\n");
    const std::string shown = WithoutCarriageReturns(run.output);
    EXPECT_NE(shown.find("Reading dictionary " + InAnsiCodePage(dictionary) + "... done.\n"),
              std::string::npos)
        << shown;
    EXPECT_NE(shown.find("Translating " + InAnsiCodePage(input) + " to " + InAnsiCodePage(output) +
                         "... done.\n"),
              std::string::npos)
        << shown;
}

TEST(WmillNames, AMissingCyrillicNameIsReportedAndNothingElseIsTouched) {
    TemporaryFolder folder;
    WriteFile(folder.path() / Utf8Path("вход.txt"), "text\r\n");
    const auto run =
        RunProgram(Program("wmill.exe"), {"вход.txt", "выход.txt", "нет.dic"}, folder.path());
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(
        WithoutCarriageReturns(run.output).find("Can't open " + InAnsiCodePage("нет.dic") + "\n"),
        std::string::npos)
        << run.output;
    EXPECT_FALSE(std::filesystem::exists(folder.path() / Utf8Path("выход.txt")));
}

// On a console the names are shown as their letters, whatever the ANSI code page.
TEST(WmillNames, AreShownAsTheirLettersOnAConsole) {
    TemporaryFolder folder;
    WriteFile(folder.path() / Utf8Path("вход.txt"), "text\r\n");
    WriteFile(folder.path() / Utf8Path("словарь.dic"), "");
    const std::wstring shown = ShownOnAConsole(
        Program("wmill.exe"), {"вход.txt", "выход.txt", "словарь.dic"}, folder.path());
    EXPECT_NE(
        shown.find(L"Reading dictionary \u0441\u043B\u043E\u0432\u0430\u0440\u044C.dic... done.\n"),
        std::wstring::npos)
        << std::filesystem::path(shown).string();
    EXPECT_NE(shown.find(L"Translating \u0432\u0445\u043E\u0434.txt to "
                         L"\u0432\u044B\u0445\u043E\u0434.txt... done.\n"),
              std::wstring::npos);
}

// The DOS tools' messages name files in code page 866, shown as their letters on a console: an
// input that is its own output (its base name already ends in "sw" after six letters).
TEST(SwconvNames, AreShownAsTheirLettersOnAConsole) {
    TemporaryFolder folder;
    WriteFile(folder.path() / Utf8Path("ДОКУМЕsw.ТХТ"), "text\r\n");
    const std::wstring shown =
        ShownOnAConsole(Program("swconv.exe"), {"ДОКУМЕsw.ТХТ"}, folder.path());
    EXPECT_NE(shown.find(L"the output file \u0414\u041E\u041A\u0423\u041C\u0415sw."
                         L"\u0422\u0425\u0422 would be the input file itself"),
              std::wstring::npos)
        << std::filesystem::path(shown).string();
    EXPECT_EQ(ReadFile(folder.path() / Utf8Path("ДОКУМЕsw.ТХТ")), "text\r\n");
}

// swconv: the input named in Cyrillic, its output beside it under the DOS rule (six
// characters of the base name, "sw", the extension), counted in letters.
struct SwconvNameCase {
    const char* what;
    std::string input;
    std::string output;
};

// Names a case by what it shows, in place of its bytes.
void PrintTo(const SwconvNameCase& c, std::ostream* stream) {
    *stream << c.what;
}

class SwconvNames : public ::testing::TestWithParam<SwconvNameCase> {};

TEST_P(SwconvNames, TheOutputTakesTheDerivedName) {
    const SwconvNameCase& c = GetParam();
    TemporaryFolder folder;
    WriteFile(folder.path() / Utf8Path(c.input), "\x80\r\n");  // А in code page 866
    const auto run = RunProgram(Program("swconv.exe"), {c.input}, folder.path());
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(ReadFile(folder.path() / Utf8Path(c.output)), "\\UNICODE{0x410}\r\n");
}

INSTANTIATE_TEST_SUITE_P(
    Table, SwconvNames,
    ::testing::Values(SwconvNameCase{"LongCyrillicBase", "ДОКУМЕНТ.ТХТ", "ДОКУМЕsw.ТХТ"},
                      SwconvNameCase{"ShortCyrillicBase", "мой.txt", "мойsw.txt"},
                      SwconvNameCase{"CyrillicExtension", "Й.Ё", "Йsw.Ё"}),
    [](const auto& info) { return std::string(info.param.what); });

TEST(SwconvNames, ANameOutsideCodePage866IsRefusedAsInvalid) {
    TemporaryFolder folder;
    WriteFile(folder.path() / Utf8Path("Grüße.txt"), "text\r\n");
    const auto run = RunProgram(Program("swconv.exe"), {"Grüße.txt"}, folder.path());
    EXPECT_EQ(run.exitCode, 123) << run.output;
    EXPECT_EQ(run.output.rfind("Runtime error 123 at ", 0), 0u) << run.output;
    const auto entries = std::distance(std::filesystem::directory_iterator(folder.path()),
                                       std::filesystem::directory_iterator());
    EXPECT_EQ(entries, 1) << "only the input stays";
}

TEST(TexcopyNames, ACyrillicInputIsCopied) {
    TemporaryFolder folder;
    WriteFile(folder.path() / Utf8Path("заметки.txt"), "line\r\n");
    const auto run = RunProgram(Program("texcopy.exe"), {"заметки.txt"}, folder.path());
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(ReadFile(folder.path() / "output.tex"), "line\r\n");
}

TEST(TexcopyNames, AMissingCyrillicInputIsFileNotFound) {
    TemporaryFolder folder;
    const auto run = RunProgram(Program("texcopy.exe"), {"нет.txt"}, folder.path());
    EXPECT_EQ(run.exitCode, 2) << run.output;
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "output.tex"));
}

}  // namespace
