// The end-to-end cases of wmill that every platform shares: the real binary in a fresh temporary
// folder, its console text, exit code and files compared byte for byte. Compiled into the native
// tests and into the Windows tests alike; names with folders in them use the platform's
// separator.
#include "wmill_end_to_end.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace wmill::tests {
namespace {

namespace fs = std::filesystem;
using support::InFolder;

// in.txt exists, so the failure comes from the argument count alone. The last case also names an
// output, which must not be created.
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

// The quoted replacement keeps its trailing space, so "hue color" becomes "tint", two spaces and
// "color": one space from the dictionary, one from the text. Line ends come out as CR LF although
// the input has LF alone.
TEST_F(WmillBinary, FullRunForwardAndReverse) {
    Write("in.txt", "my colour\nhue color\n");
    Write("dict.txt", "colour color ; British form\r\nhue 'tint '\r\n");
    EXPECT_EQ(RunWmill({"in.txt", "out.txt", "dict.txt"}), 0);
    EXPECT_EQ(console, kBanner +
                           "Reading dictionary dict.txt... done.\n"
                           "Translating in.txt to out.txt... done.\n");
    EXPECT_EQ(Read("out.txt"), "my color\r\ntint  color\r\n");

    // The way back does not restore the input: "tint " becomes "hue" again, but both "color"
    // become "colour", also the one that was "color" from the start.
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
    // An r in either case, or a word beginning with it, reverses the dictionary. Another letter,
    // an empty argument, or one more argument after the r leaves the run forward. Either way one
    // of the two words is no key and passes unchanged, so each result holds the same word twice.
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
    // A key of 60 characters and a replacement of 300 must come through uncut, and a quote with no
    // partner is itself the replacement.
    const std::string longKey = "key" + std::string(57, 'k');
    const std::string longReplacement(300, 'R');
    Write("dict.txt", longKey + " " + longReplacement + "\nq '\nw \"\n");
    Write("in.txt", "[" + longKey + "] q w");
    EXPECT_EQ(RunWmill({"in.txt", "out.txt", "dict.txt"}), 0);
    EXPECT_EQ(Read("out.txt"), "[" + longReplacement + "] ' \"");
}

// The failures every platform meets alike: the console text of each as it always was, one line
// on standard error naming the file and the reason, and no file changed. The input is opened
// before the output, so that a mistyped input leaves an earlier output as it was.
TEST_F(WmillBinary, FailuresTellTheFileAndTheReason) {
    const std::string inMissingFolder = InFolder("missing", "in.txt");
    const std::string outMissingFolder = InFolder("missing", "out.txt");
    const std::string underAFile = InFolder("in.txt", "out.txt");
    ExpectFailures({
        {{"in.txt", "out.txt", "nodict.txt"},
         "Can't open nodict.txt\n",
         "wmill: cannot open \"nodict.txt\": no such file\n"},
        {{"nosuch.txt", "out.txt", "dict.txt"},
         DictionaryRead() + "Can't open nosuch.txt\n",
         "wmill: cannot open \"nosuch.txt\": no such file\n"},
        {{inMissingFolder, "out.txt", "dict.txt"},
         DictionaryRead() + "Can't open " + inMissingFolder + "\n",
         "wmill: cannot open \"" + inMissingFolder + "\": no such folder\n"},
        {{"in.txt", outMissingFolder, "dict.txt"},
         DictionaryRead() + "Can't open " + outMissingFolder + "\n",
         "wmill: cannot create \"" + outMissingFolder + "\": no such folder\n"},
        {{"in.txt", underAFile, "dict.txt"},
         DictionaryRead() + "Can't open " + underAFile + "\n",
         "wmill: cannot create \"" + underAFile + "\": no such folder\n"},
        {{"in.txt", "folder", "dict.txt"},
         DictionaryRead() + "Can't open folder\n",
         "wmill: cannot create \"folder\": is a folder\n"},
        // Both fail: the input is told, as it always was.
        {{"nosuch.txt", outMissingFolder, "dict.txt"},
         DictionaryRead() + "Can't open nosuch.txt\n",
         "wmill: cannot open \"nosuch.txt\": no such file\n"},
    });
}

TEST_F(WmillBinary, RefusesToTranslateAFileIntoItself) {
    Write("dict.txt", "a b\n");
    Write("in.txt", "a text\n");
    fs::create_hard_link(Path("in.txt"), Path("link.txt"));
    std::vector<std::string> outputs = {"in.txt", InFolder(".", "in.txt"), "link.txt",
                                        Path("in.txt").string()};
    for (const std::string& spelling : PlatformSpellingsOfInput()) {
        outputs.push_back(spelling);
    }
    for (const std::string& output : outputs) {
        EXPECT_EQ(RunWmill({"in.txt", output, "dict.txt"},
                           "wmill: cannot create \"" + output +
                               "\": it is the input file, which would be emptied before it is "
                               "read\n"),
                  1)
            << output;
        EXPECT_EQ(console, kBanner + "Reading dictionary dict.txt... done.\n" +
                               "Input and output are the same file: " + output + "\n");
        EXPECT_EQ(Read("in.txt"), "a text\n");
    }
}

// This works only if the whole dictionary is in memory before the output is opened.
TEST_F(WmillBinary, DictionaryMayBeOverwrittenByTheOutput) {
    Write("dict.txt", "a b\nc d\n");
    Write("in.txt", "a c");
    EXPECT_EQ(RunWmill({"in.txt", "dict.txt", "dict.txt"}), 0);
    EXPECT_EQ(Read("dict.txt"), "b d");
}

TEST_F(WmillBinary, ZeroBytesPassAndEmptyDictionaryCopies) {
    // The length is given because a zero byte would end the string early, and the literal is split
    // because the f of "four" would be read as part of the hex escape. The text ends at the
    // Ctrl-Z, so 14 of the 19 bytes come out.
    const std::string text(
        "one\0two\r\nthree\x1a"
        "four",
        19);
    Write("in.txt", text);
    Write("empty.txt", "");
    EXPECT_EQ(RunWmill({"in.txt", "out.txt", "empty.txt"}), 0);
    EXPECT_EQ(Read("out.txt"), std::string("one\0two\r\nthree", 14));

    // A zero byte may also stand inside a key: "e", zero, "t" becomes "0", turning "one", zero,
    // "two" into "on0wo".
    Write("dict.txt", std::string("e\0t 0\n", 6));
    EXPECT_EQ(RunWmill({"in.txt", "out.txt", "dict.txt"}), 0);
    EXPECT_EQ(Read("out.txt"), std::string("on0wo\r\nthree", 12));
}

// Ascending order is the worst case for a plain search tree, which would grow as deep as it has
// keys. The padding to six digits keeps any key from being the beginning of another, which matters
// because the shortest match wins.
TEST_F(WmillBinary, HundredThousandAscendingKeys) {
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

// Keys a byte apart at their eighth byte, or ending just before it, among enough others that
// the dictionary is sorted while it is read (where the program has four processors or more):
// each keeps its own replacement, and the walk decides the seven-byte one as it always has
// (it stands below the longer keys, which the walk meets first on its way down).
TEST_F(WmillBinary, KeysApartOnlyAtTheirEighthByte) {
    std::string dictionary;
    for (int index = 0; index < 5000; ++index) {
        char entry[32];
        std::snprintf(entry, sizeof entry, "w%05d v%d\n", (index * 7919) % 100000, index);
        dictionary += entry;
    }
    dictionary += "abcdefgZ ZED\nabcdefgA ALPHA\nabcdefg SEVEN\n";
    Write("dict.txt", dictionary);
    Write("in.txt", "abcdefgA abcdefgZ abcdefg abcdefgQ\n");
    EXPECT_EQ(RunWmill({"in.txt", "out.txt", "dict.txt"}), 0);
    EXPECT_EQ(Read("out.txt"), "ALPHA ZED abcdefg abcdefgQ\r\n");
}

// A text of many blocks, which the program translates on several threads where it may: the
// output must be the one that line after line gives, long lines cut into pieces of 4094.
TEST_F(WmillBinary, LongTextComesOutWhole) {
    std::string input;
    std::string expected;
    for (int index = 0; index < 40000; ++index) {
        std::string line;
        const int length = index % 500 == 7 ? 10000 : (index * 37) % 120;
        for (int column = 0; column < length; ++column) {
            line += "abc"[(index + column * column) % 3];
        }
        input += line + (index % 3 == 0 ? "\r\n" : "\n");
        for (std::size_t piece = 0; piece <= line.size() / 4094; ++piece) {
            if (piece > 0) {
                expected += "\r\n";
            }
            for (const char letter : line.substr(piece * 4094, 4094)) {
                expected += letter == 'a' ? "AB" : letter == 'b' ? "" : "c";
            }
        }
        expected += "\r\n";
    }
    Write("dict.txt", "a AB\nb\n");
    Write("in.txt", input);
    EXPECT_EQ(RunWmill({"in.txt", "out.txt", "dict.txt"},
                       "wmill: warning: 80 lines had 4094 characters or more and were cut into "
                       "lines of at most 4094 characters\n"),
              0);
    EXPECT_TRUE(Read("out.txt") == expected) << "the output differs";
}

// The warnings go to the error stream alone, one line each after the run: the output file,
// the console text and the exit code stay what they are without them (the output is the one
// a run without warnings gives, the console the five lines of a full run).
TEST_F(WmillBinary, WarningsGoToTheErrorStreamAlone) {
    const std::string cutWarning =
        "wmill: warning: 1 line had 4094 characters or more and was cut into lines of at most "
        "4094 characters\n";
    const std::string codePageKeys =
        "wmill: warning: the text looks like UTF-8, but the dictionary's non-ASCII keys are in a "
        "code page and cannot match it; use a dictionary in the text's encoding";
    const std::string utf8Keys =
        "wmill: warning: the text is in a code page, but the dictionary's non-ASCII keys are "
        "UTF-8 and cannot match it; use a dictionary in the text's encoding";
    const std::string utf8Text = "\xd0\xb0\xd0\xb1 ab\n";  // "аб ab" in UTF-8
    const std::string codePageText = "\xe0\xe1 ab\n";      // the same in code page 1251
    struct Case {
        std::string name;
        std::string text;
        std::string dictionary;
        std::string utf8Copy;  // written as dict.utf8.txt beside dict.dic when not empty
        std::string output;
        std::string errors;
    };
    const Case cases[] = {
        {"a clean run", "ab\n", "a x\n", "", "xb\r\n", ""},
        {"a long line", std::string(5000, 'a') + "\n", "b y\n", "",
         std::string(4094, 'a') + "\r\n" + std::string(906, 'a') + "\r\n", cutWarning},
        {"UTF-8 text, code page keys, no copy", utf8Text, "\xe0 a\n", "",
         utf8Text.substr(0, 7) + "\r\n", codePageKeys + "\n"},
        {"UTF-8 text, code page keys, a UTF-8 copy", utf8Text, "\xe0 a\n", "\xd0\xb0 a\n",
         utf8Text.substr(0, 7) + "\r\n",
         codePageKeys + ", such as the UTF-8 dictionary beside it: dict.utf8.txt\n"},
        {"code page text, UTF-8 keys", codePageText, "\xd0\xb0 a\n", "",
         codePageText.substr(0, 5) + "\r\n", utf8Keys + "\n"},
        {"both", std::string(4094, 'b') + utf8Text, "\xe0 a\n", "",
         std::string(4094, 'b') + "\r\n" + utf8Text.substr(0, 7) + "\r\n",
         cutWarning + codePageKeys + "\n"},
    };
    for (const Case& c : cases) {
        Write("in.txt", c.text);
        Write("dict.dic", c.dictionary);
        if (!c.utf8Copy.empty()) {
            Write("dict.utf8.txt", c.utf8Copy);
        } else {
            fs::remove(Path("dict.utf8.txt"));
        }
        EXPECT_EQ(RunWmill({"in.txt", "out.txt", "dict.dic"}, c.errors), 0) << c.name;
        EXPECT_EQ(console, kBanner +
                               "Reading dictionary dict.dic... done.\n"
                               "Translating in.txt to out.txt... done.\n")
            << c.name;
        EXPECT_EQ(Read("out.txt"), c.output) << c.name;
    }
}

}  // namespace
}  // namespace wmill::tests
