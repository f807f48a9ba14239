// wmill.exe under Wine: the cases of the native end-to-end tests, run on the Windows binary in
// fresh temporary folders. Files must come out byte for byte as on the native build; the console
// text is the same once the CR that Windows puts before each LF is taken out.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "runner.h"

namespace {

namespace fs = std::filesystem;
using wintest::TemporaryFolder;

const std::string kBanner = "Wordmill 0.01 Alpha\nWritten by the cyrtools developers\n\n";

// True when every LF of text comes right after a CR, and no CR stands elsewhere.
bool AllLinesEndWithCrLf(const std::string& text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool crBeforeLf = text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n';
        const bool lfAfterCr = text[i] == '\n' && i > 0 && text[i - 1] == '\r';
        if ((text[i] == '\r' && !crBeforeLf) || (text[i] == '\n' && !lfAfterCr)) {
            return false;
        }
    }
    return true;
}

class WmillExe : public ::testing::Test {
  protected:
    void Write(const std::string& name, const std::string& bytes) {
        wintest::WriteFile(folder_ / name, bytes);
    }
    std::string Read(const std::string& name) { return wintest::ReadFile(folder_ / name); }
    bool Exists(const std::string& name) { return fs::exists(folder_ / name); }
    fs::path Path(const std::string& name) { return folder_ / name; }

    // Runs wmill.exe in the folder; returns its exit code and leaves its console text, CR LF
    // line ends made LF, in `console`. Nothing may go to the error stream.
    int RunWmill(const std::vector<std::string>& arguments) {
        const auto result =
            wintest::RunProgram(wintest::Program("wmill.exe"), arguments, folder_.path());
        EXPECT_FALSE(result.timedOut);
        EXPECT_EQ(result.errors, "");
        EXPECT_TRUE(AllLinesEndWithCrLf(result.output)) << result.output;
        console = wintest::WithoutCarriageReturns(result.output);
        return static_cast<int>(result.exitCode);
    }

    std::string console;

  private:
    TemporaryFolder folder_;
};

TEST_F(WmillExe, TooFewArgumentsShowTheUsage) {
    Write("in.txt", "text\n");
    for (const auto& arguments :
         std::vector<std::vector<std::string>>{{}, {"in.txt"}, {"in.txt", "out.txt"}}) {
        EXPECT_EQ(RunWmill(arguments), 1);
        EXPECT_EQ(console, kBanner +
                               "Usage: WMill filename outfname dictname [r]\n"
                               "See wmill.doc for details\n");
        EXPECT_FALSE(Exists("out.txt"));
    }
}

TEST_F(WmillExe, FullRunForwardAndReverse) {
    Write("in.txt", "my colour\nhue color\n");
    Write("dict.txt", "colour color ; British form\r\nhue 'tint '\r\n");
    EXPECT_EQ(RunWmill({"in.txt", "out.txt", "dict.txt"}), 0);
    EXPECT_EQ(console, kBanner +
                           "Reading dictionary dict.txt... done.\n"
                           "Translating in.txt to out.txt... done.\n");
    EXPECT_EQ(Read("out.txt"), "my color\r\ntint  color\r\n");

    EXPECT_EQ(RunWmill({"out.txt", "back.txt", "dict.txt", "R"}), 0);
    EXPECT_EQ(Read("back.txt"), "my colour\r\nhue colour\r\n");
}

TEST_F(WmillExe, FourthArgumentSelectsTheDirection) {
    Write("in.txt", "colour color");
    Write("dict.txt", "colour color\n");
    struct Case {
        std::vector<std::string> extra;
        std::string expected;
    };
    const Case cases[] = {
        {{}, "color color"},
        {{"r"}, "colour colour"},
        {{"R"}, "colour colour"},
        {{"reverse"}, "colour colour"},
        {{"x"}, "color color"},
        {{""}, "color color"},
        {{"r", "more"}, "color color"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> arguments = {"in.txt", "out.txt", "dict.txt"};
        arguments.insert(arguments.end(), c.extra.begin(), c.extra.end());
        EXPECT_EQ(RunWmill(arguments), 0);
        EXPECT_EQ(Read("out.txt"), c.expected) << ::testing::PrintToString(c.extra);
    }
}

TEST_F(WmillExe, LongEntriesAndLoneQuotesAreKept) {
    const std::string longKey = "key" + std::string(57, 'k');
    const std::string longReplacement(300, 'R');
    Write("dict.txt", longKey + " " + longReplacement + "\nq '\nw \"\n");
    Write("in.txt", "[" + longKey + "] q w");
    EXPECT_EQ(RunWmill({"in.txt", "out.txt", "dict.txt"}), 0);
    EXPECT_EQ(Read("out.txt"), "[" + longReplacement + "] ' \"");
}

TEST_F(WmillExe, MissingDictionaryIsReportedFirst) {
    EXPECT_EQ(RunWmill({"in.txt", "out.txt", "dict.txt"}), 1);
    EXPECT_EQ(console, kBanner + "Can't open dict.txt\n");
    EXPECT_FALSE(Exists("out.txt"));
}

TEST_F(WmillExe, MissingInputLeavesAnEmptyOutput) {
    Write("dict.txt", "a b\n");
    Write("out.txt", "earlier result");
    EXPECT_EQ(RunWmill({"in.txt", "out.txt", "dict.txt"}), 1);
    EXPECT_EQ(console, kBanner + "Reading dictionary dict.txt... done.\nCan't open in.txt\n");
    EXPECT_EQ(Read("out.txt"), "");
}

TEST_F(WmillExe, OutputThatCannotBeCreated) {
    Write("dict.txt", "a b\n");
    Write("in.txt", "a\n");
    fs::create_directory(Path("folder"));
    for (const std::string& output : {std::string("missing\\out.txt"), std::string("folder")}) {
        EXPECT_EQ(RunWmill({"in.txt", output, "dict.txt"}), 1);
        EXPECT_EQ(console,
                  kBanner + "Reading dictionary dict.txt... done.\nCan't open " + output + "\n");
    }
}

TEST_F(WmillExe, InputAndOutputFailingReportsTheInput) {
    Write("dict.txt", "a b\n");
    EXPECT_EQ(RunWmill({"in.txt", "missing\\out.txt", "dict.txt"}), 1);
    EXPECT_EQ(console, kBanner + "Reading dictionary dict.txt... done.\nCan't open in.txt\n");
}

TEST_F(WmillExe, RefusesToTranslateAFileIntoItself) {
    Write("dict.txt", "a b\n");
    Write("in.txt", "a text\n");
    fs::create_hard_link(Path("in.txt"), Path("link.txt"));
    for (const std::string& output :
         {std::string("in.txt"), std::string(".\\in.txt"), std::string("IN.TXT"),
          std::string("link.txt"), Path("in.txt").string()}) {
        EXPECT_EQ(RunWmill({"in.txt", output, "dict.txt"}), 1) << output;
        EXPECT_EQ(console, kBanner + "Reading dictionary dict.txt... done.\n" +
                               "Input and output are the same file: " + output + "\n");
        EXPECT_EQ(Read("in.txt"), "a text\n");
    }
}

TEST_F(WmillExe, DictionaryMayBeOverwrittenByTheOutput) {
    Write("dict.txt", "a b\nc d\n");
    Write("in.txt", "a c");
    EXPECT_EQ(RunWmill({"in.txt", "dict.txt", "dict.txt"}), 0);
    EXPECT_EQ(Read("dict.txt"), "b d");
}

// Windows does not open a folder as a file at all, so a folder named as the dictionary or the
// input fails at the opening, where a POSIX system fails at the first read.
TEST_F(WmillExe, FoldersCannotBeOpenedAsFiles) {
    Write("dict.txt", "a b\n");
    Write("in.txt", "a\n");
    fs::create_directory(Path("folder"));
    EXPECT_EQ(RunWmill({"in.txt", "out.txt", "folder"}), 1);
    EXPECT_EQ(console, kBanner + "Can't open folder\n");
    EXPECT_FALSE(Exists("out.txt"));

    EXPECT_EQ(RunWmill({"folder", "out.txt", "dict.txt"}), 1);
    EXPECT_EQ(console, kBanner + "Reading dictionary dict.txt... done.\nCan't open folder\n");
}

TEST_F(WmillExe, ZeroBytesPassAndEmptyDictionaryCopies) {
    const std::string text(
        "one\0two\r\nthree\x1a"
        "four",
        19);
    Write("in.txt", text);
    Write("empty.txt", "");
    EXPECT_EQ(RunWmill({"in.txt", "out.txt", "empty.txt"}), 0);
    EXPECT_EQ(Read("out.txt"), std::string("one\0two\r\nthree", 14));

    Write("dict.txt", std::string("e\0t 0\n", 6));
    EXPECT_EQ(RunWmill({"in.txt", "out.txt", "dict.txt"}), 0);
    EXPECT_EQ(Read("out.txt"), std::string("on0wo\r\nthree", 12));
}

TEST_F(WmillExe, HundredThousandAscendingKeys) {
    std::string dictionary;
    std::string input;
    std::string expected;
    for (int index = 0; index < 100000; ++index) {
        char entry[32];
        std::snprintf(entry, sizeof entry, "k%06d v%d\n", index, index);
        dictionary += entry;
        if (index % 997 == 0) {
            std::snprintf(entry, sizeof entry, "k%06d ", index);
            input += entry;
            std::snprintf(entry, sizeof entry, "v%d ", index);
            expected += entry;
        }
    }
    Write("dict.txt", dictionary);
    Write("in.txt", input);
    EXPECT_EQ(RunWmill({"in.txt", "out.txt", "dict.txt"}), 0);
    EXPECT_EQ(Read("out.txt"), expected);
}

}  // namespace
