// Runs the real wmill binary in a fresh temporary folder and compares its console text,
// exit status and files byte for byte.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The tests put a dictionary and an input into the fixture's folder, run the program through the
// shell and check what it leaves behind. The fixture keeps the console text of the latest run
// only, so a test must compare `console` before its next RunWmill call. The cases go from the
// command line and normal runs, through files that cannot be opened, read or written, to unusual
// bytes and a very large dictionary.
const std::string kBanner = "Wordmill 0.01 Alpha\nWritten by the cyrtools developers\n\n";

// Makes one shell word of an argument; an empty one becomes '' and still counts as an argument.
// Inside single quotes only the quote itself is special, so it closes the quoting, adds an escaped
// quote and opens it again: it's becomes 'it'\''s'.
std::string Quote(const std::string& argument) {
    std::string quoted = "'";
    for (char byte : argument) {
        if (byte == '\'') {
            quoted += "'\\''";
        } else {
            quoted += byte;
        }
    }
    return quoted + "'";
}

class WmillBinary : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp replaces the six X in place, so the pattern must be a writable string.
        std::string pattern = (fs::temp_directory_path() / "wmill-test-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
    }
    void TearDown() override { fs::remove_all(folder_); }

    void Write(const std::string& name, const std::string& bytes) {
        // Binary mode and the explicit size keep CR, LF and zero bytes as the test gives them.
        std::ofstream file(folder_ / name, std::ios::binary);
        file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        ASSERT_TRUE(file.good()) << name;
    }

    std::string Read(const std::string& name) {
        std::ifstream file(folder_ / name, std::ios::binary);
        // ASSERT cannot be used in a function that returns a value, so a missing file is recorded
        // as a failure and read as empty.
        EXPECT_TRUE(file.is_open()) << name;
        return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    }

    bool Exists(const std::string& name) { return fs::exists(folder_ / name); }
    fs::path Path(const std::string& name) { return folder_ / name; }

    // Runs wmill in the folder; returns its exit status and leaves its standard output
    // in `console`. Nothing may go to the error stream.
    int RunWmill(const std::vector<std::string>& arguments) {
        std::string command = "cd ";
        command.append(Quote(folder_.string())).append(" && ").append(Quote(WMILL_PATH));
        for (const std::string& argument : arguments) {
            command.append(" ").append(Quote(argument));
        }
        // The redirections apply to wmill alone and are opened after the cd, so both files land in
        // the folder. With /dev/null as its input the program cannot wait for a keyboard.
        command += " >.console 2>.errors </dev/null";
        const int result = std::system(command.c_str());
        console = Read(".console");
        EXPECT_EQ(Read(".errors"), "");
        fs::remove(folder_ / ".console");
        fs::remove(folder_ / ".errors");
        // No test expects -1, so a shell that did not exit normally fails the comparison.
        return WIFEXITED(result) ? WEXITSTATUS(result) : -1;
    }

    std::string console;

  private:
    fs::path folder_;
};

TEST_F(WmillBinary, TooFewArgumentsShowTheUsage) {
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

TEST_F(WmillBinary, FullRunForwardAndReverse) {
    Write("in.txt", "my colour\nhue color\n");
    // The text after the semicolon is not part of the replacement, and the quotes keep the space
    // at the end of 'tint '. Hence "hue color" gives "tint", that space, the input's own space and
    // "color". In reverse "tint " is the key, so one space goes with it and "hue colour" comes
    // back. The input's plain LFs are written as CR LF.
    Write("dict.txt", "colour color ; British form\r\nhue 'tint '\r\n");
    EXPECT_EQ(RunWmill({"in.txt", "out.txt", "dict.txt"}), 0);
    EXPECT_EQ(console, kBanner +
                           "Reading dictionary dict.txt... done.\n"
                           "Translating in.txt to out.txt... done.\n");
    EXPECT_EQ(Read("out.txt"), "my color\r\ntint  color\r\n");

    EXPECT_EQ(RunWmill({"out.txt", "back.txt", "dict.txt", "R"}), 0);
    EXPECT_EQ(Read("back.txt"), "my colour\r\nhue colour\r\n");
}

TEST_F(WmillBinary, FourthArgumentSelectsTheDirection) {
    Write("in.txt", "colour color");
    Write("dict.txt", "colour color\n");
    struct Case {
        std::vector<std::string> extra;
        std::string expected;
    };
    // A fourth argument starting with r in either case reverses; other text or an empty argument
    // does not. With a fifth argument even "r" leaves the direction forward.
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

TEST_F(WmillBinary, LongEntriesAndLoneQuotesAreKept) {
    // The key is 60 characters long and its replacement 300; neither may be cut. The brackets show
    // that the text around a match is copied unchanged.
    const std::string longKey = "key" + std::string(57, 'k');
    const std::string longReplacement(300, 'R');
    Write("dict.txt", longKey + " " + longReplacement + "\nq '\nw \"\n");
    Write("in.txt", "[" + longKey + "] q w");
    EXPECT_EQ(RunWmill({"in.txt", "out.txt", "dict.txt"}), 0);
    EXPECT_EQ(Read("out.txt"), "[" + longReplacement + "] ' \"");
}

// Neither the input nor the dictionary exists, yet only the dictionary is named, and no output has
// been created by then.
TEST_F(WmillBinary, MissingDictionaryIsReportedFirst) {
    EXPECT_EQ(RunWmill({"in.txt", "out.txt", "dict.txt"}), 1);
    EXPECT_EQ(console, kBanner + "Can't open dict.txt\n");
    EXPECT_FALSE(Exists("out.txt"));
}

TEST_F(WmillBinary, MissingInputLeavesAnEmptyOutput) {
    Write("dict.txt", "a b\n");
    // The earlier content must be gone after the run: the output is emptied even though the input
    // cannot be opened.
    Write("out.txt", "earlier result");
    EXPECT_EQ(RunWmill({"in.txt", "out.txt", "dict.txt"}), 1);
    EXPECT_EQ(console, kBanner + "Reading dictionary dict.txt... done.\nCan't open in.txt\n");
    EXPECT_EQ(Read("out.txt"), "");
}

TEST_F(WmillBinary, OutputThatCannotBeCreated) {
    Write("dict.txt", "a b\n");
    Write("in.txt", "a\n");
    fs::create_directory(Path("folder"));
    // One path lies in a folder that does not exist, the other is itself a folder; the input is
    // there, so the message must name the output.
    for (const std::string& output : {std::string("missing/out.txt"), std::string("folder")}) {
        EXPECT_EQ(RunWmill({"in.txt", output, "dict.txt"}), 1);
        EXPECT_EQ(console,
                  kBanner + "Reading dictionary dict.txt... done.\nCan't open " + output + "\n");
    }
}

TEST_F(WmillBinary, InputAndOutputFailingReportsTheInput) {
    Write("dict.txt", "a b\n");
    EXPECT_EQ(RunWmill({"in.txt", "missing/out.txt", "dict.txt"}), 1);
    EXPECT_EQ(console, kBanner + "Reading dictionary dict.txt... done.\nCan't open in.txt\n");
}

TEST_F(WmillBinary, RefusesToTranslateAFileIntoItself) {
    Write("dict.txt", "a b\n");
    Write("in.txt", "a text\n");
    // A hard link is a second name for the same file, so comparing path texts, even normalized
    // ones, would not notice it.
    fs::create_hard_link(Path("in.txt"), Path("link.txt"));
    for (const std::string& output : {std::string("in.txt"), std::string("./in.txt"),
                                      std::string("link.txt"), Path("in.txt").string()}) {
        EXPECT_EQ(RunWmill({"in.txt", output, "dict.txt"}), 1) << output;
        EXPECT_EQ(console, kBanner + "Reading dictionary dict.txt... done.\n" +
                               "Input and output are the same file: " + output + "\n");
        // The refusal has to come before the output is opened for writing, which would empty the
        // input.
        EXPECT_EQ(Read("in.txt"), "a text\n");
    }
}

// Works only if the whole dictionary is in memory before the output replaces it.
TEST_F(WmillBinary, DictionaryMayBeOverwrittenByTheOutput) {
    Write("dict.txt", "a b\nc d\n");
    Write("in.txt", "a c");
    EXPECT_EQ(RunWmill({"in.txt", "dict.txt", "dict.txt"}), 0);
    EXPECT_EQ(Read("dict.txt"), "b d");
}

// A directory fails at reading rather than at opening, so the message follows the progress text on
// a new line and says "read", not "open".
TEST_F(WmillBinary, DirectoriesFailWhenRead) {
    Write("dict.txt", "a b\n");
    Write("in.txt", "a\n");
    fs::create_directory(Path("folder"));
    EXPECT_EQ(RunWmill({"in.txt", "out.txt", "folder"}), 1);
    EXPECT_EQ(console, kBanner + "Reading dictionary folder... \nCan't read folder\n");
    EXPECT_FALSE(Exists("out.txt"));

    EXPECT_EQ(RunWmill({"folder", "out.txt", "dict.txt"}), 1);
    EXPECT_EQ(console, kBanner +
                           "Reading dictionary dict.txt... done.\n"
                           "Translating folder to out.txt... \nCan't read folder\n");
}

// /dev/full can be opened, but every write to it fails for lack of space. The output is a few
// bytes, so the failure must also be noticed when buffered text is flushed at the end.
TEST_F(WmillBinary, FullDiskFailsWhenWritten) {
    if (!fs::exists("/dev/full")) {
        GTEST_SKIP() << "no /dev/full here";
    }
    Write("dict.txt", "a b\n");
    Write("in.txt", "a\n");
    EXPECT_EQ(RunWmill({"in.txt", "/dev/full", "dict.txt"}), 1);
    EXPECT_EQ(console, kBanner +
                           "Reading dictionary dict.txt... done.\n"
                           "Translating in.txt to /dev/full... \nCan't write /dev/full\n");
}

TEST_F(WmillBinary, ZeroBytesPassAndEmptyDictionaryCopies) {
    // The length is given because the text holds a zero byte, and the literal is split because the
    // f of "four" would otherwise be read as a hex digit of \x1a. Only the 14 bytes before the
    // Ctrl-Z are to come out.
    const std::string text(
        "one\0two\r\nthree\x1a"
        "four",
        19);
    Write("in.txt", text);
    Write("empty.txt", "");
    EXPECT_EQ(RunWmill({"in.txt", "out.txt", "empty.txt"}), 0);
    EXPECT_EQ(Read("out.txt"), std::string("one\0two\r\nthree", 14));

    // The key is the three bytes e, zero, t. It matches across "one" and "two", so "on", "0" and
    // "wo" remain; a key cut at its zero byte would also change the e's in "three".
    Write("dict.txt", std::string("e\0t 0\n", 6));
    EXPECT_EQ(RunWmill({"in.txt", "out.txt", "dict.txt"}), 0);
    EXPECT_EQ(Read("out.txt"), std::string("on0wo\r\nthree", 12));
}

// Ascending keys are the worst order for a plain search tree, whose depth grows with each one. Six
// digits give all keys the same length, so none is the start of another.
TEST_F(WmillBinary, HundredThousandAscendingKeys) {
    std::string dictionary;
    std::string input;
    std::string expected;
    for (int index = 0; index < 100000; ++index) {
        char entry[32];
        std::snprintf(entry, sizeof entry, "k%06d v%d\n", index, index);
        dictionary += entry;
        // Samples 101 keys from 0 to 99700; for instance "k000997 " must become "v997 ".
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
