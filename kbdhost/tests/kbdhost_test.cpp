// kbdhost: its script and command line, and its job run in this process.
#include "kbdhost/kbdhost.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "win16/system.h"

namespace {

using kbdhost::KeyStroke;
using Action = KeyStroke::Action;

// One row of the table for Script. The name becomes part of the test's own name, so it must be
// unique and made of letters, digits or underscores; expected is compared only when valid is true,
// so refused rows leave it empty.
struct ScriptCase {
    const char* name;
    std::string text;
    bool valid;
    std::vector<KeyStroke> expected;
};

// GoogleTest finds this by argument-dependent lookup and names the row in its messages instead of
// dumping the struct's bytes.
void PrintTo(const ScriptCase& c, std::ostream* out) {
    *out << c.name;
}

class Script : public testing::TestWithParam<ScriptCase> {};

// An accepted text is checked twice: against the expected strokes, then by describing them and
// parsing the description. A refused text must leave a message in error.
TEST_P(Script, IsReadOrRefused) {
    std::vector<KeyStroke> script;
    std::string error;
    ASSERT_EQ(kbdhost::ParseScript(GetParam().text, script, error), GetParam().valid) << error;
    if (GetParam().valid) {
        EXPECT_EQ(script, GetParam().expected);
        std::string again;
        // The space after each description separates the strokes. An empty script gives an empty
        // text, which must be accepted as well.
        for (const auto& stroke : script) {
            again += kbdhost::DescribeKeyStroke(stroke) + " ";
        }
        std::vector<KeyStroke> reread;
        ASSERT_TRUE(kbdhost::ParseScript(again, reread, error)) << error;
        EXPECT_EQ(reread, script) << "a described script reads back the same";
    } else {
        EXPECT_FALSE(error.empty());
    }
}

// The rows sit on both sides of each limit: hook codes 32767 and -32768 pass while 32768 is
// refused, and key 65536 is one more than 16 bits hold. A lone digit is the key with that
// character, so 7 gives '7' (0x37), but 45 is read as a number, VK_INSERT (0x2D). The Gesture row
// also ties DefaultScript to its written form.
INSTANTIATE_TEST_SUITE_P(
    Table, Script,
    testing::Values(ScriptCase{"Gesture",
                               "ctrl:down insert:down insert:up insert:down insert:up ctrl:up",
                               true, kbdhost::DefaultScript()},
                    ScriptCase{"CommasCaseAndCodes",
                               "CTRL:Down:0,ins:repeat:noremove, c:up:-1 0x41:down:action",
                               true,
                               {{VK_CONTROL, Action::Down, 0},
                                {VK_INSERT, Action::Repeat, HC_NOREMOVE},
                                {'C', Action::Up, -1},
                                {0x41, Action::Down, HC_ACTION}}},
                    ScriptCase{"DigitKeyAndExtremeCodes",
                               "7:down:32767 45:up:-32768",
                               true,
                               {{'7', Action::Down, 32767}, {VK_INSERT, Action::Up, -32768}}},
                    ScriptCase{"Empty", "  ", true, {}}, ScriptCase{"NoAction", "ctrl", false, {}},
                    ScriptCase{"UnknownAction", "ctrl:press", false, {}},
                    ScriptCase{"UnknownKey", "shift:down", false, {}},
                    ScriptCase{"KeyTooBig", "65536:down", false, {}},
                    ScriptCase{"CodeTooBig", "ctrl:down:32768", false, {}},
                    ScriptCase{"CodeNotANumber", "ctrl:down:often", false, {}},
                    ScriptCase{"KeyWithTrailingJunk", "45x:down", false, {}},
                    ScriptCase{"CodeWithTrailingJunk", "insert:down:0zzz", false, {}},
                    ScriptCase{"TooManyParts", "ctrl:down:0:0", false, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Arguments, AreReadOrRefused) {
    kbdhost::Options options;
    std::string error;
    ASSERT_TRUE(kbdhost::ParseArguments(
        {"--report", "--also-format=7", "--script", "ctrl:down", "--library=/x/K.so"}, options,
        error))
        << error;
    EXPECT_TRUE(options.report);
    EXPECT_EQ(options.secondFormat, 7);
    EXPECT_EQ(options.script.size(), 1u);
    EXPECT_EQ(options.library, "/x/K.so");
    for (const std::vector<std::string>& wrong :
         std::vector<std::vector<std::string>>{{"--also-format=1"},
                                               {"--also-format=65536"},
                                               {"--also-format=7up"},
                                               {"--script=insert:down:0zzz"},
                                               {"--also-format"},
                                               {"--script=ctrl"},
                                               {"--library="},
                                               {"--report=yes"},
                                               {"--help=yes"},
                                               {"--help="},
                                               {"--help", "--report=no"},
                                               {"file.txt"},
                                               {"--nosuch"}}) {
        kbdhost::Options ignored;
        EXPECT_FALSE(kbdhost::ParseArguments(wrong, ignored, error)) << wrong[0];
    }
}

TEST(Library, DefaultIsLookedForBesideTheProgramThenInItsLibraryFolderNeverHere) {
    struct Case {
        std::string library;
        std::vector<std::filesystem::path> expected;
    };
    // Paths compare element by element, without being resolved, so this folder need not exist, and
    // the ".." and the leading "./" in the expected paths must appear exactly as written.
    const std::filesystem::path program = "/opt/tools/bin";
    const std::vector<Case> cases = {
        {"", {"/opt/tools/bin/KBDXLAT.so", "/opt/tools/bin/../lib/cyrtools/KBDXLAT.so"}},
        {"KBDXLAT.so", {"./KBDXLAT.so"}},  // named: exactly that file, in the current folder
        {"other.so", {"./other.so"}},
        {"sub/K.so", {"sub/K.so"}},
        {"/x/K.so", {"/x/K.so"}},
    };
    for (const Case& c : cases) {
        kbdhost::Options options;
        options.library = c.library;
        EXPECT_EQ(kbdhost::LibraryCandidates(options, program), c.expected) << c.library;
    }
}

// ---- the job in this process ------------------------------------------------------------------

class Job : public testing::Test {
  protected:
    // The simulated system is shared by the whole process, so it is cleared before a test as well
    // as after it. Naming the library outright keeps these tests off the default search.
    void SetUp() override {
        win16sim::Reset();
        options.library = KBDXLAT_PATH;
    }
    void TearDown() override { win16sim::Reset(); }

    // Runs the job and checks that it leaves nothing loaded, hooked, open or allocated but the
    // clipboard's own blocks.
    bool RunJob(const std::string& input) {
        // The result is held back until the checks below have run, so a job that fails must clean
        // up just as one that succeeds.
        const bool done = kbdhost::Run(options, input, output, report, error);
        EXPECT_TRUE(win16sim::Modules().empty());
        EXPECT_TRUE(win16sim::Hooks().empty());
        EXPECT_FALSE(win16sim::Clipboard().open);
        for (const auto& block : win16sim::Blocks()) {
            EXPECT_TRUE(block.onClipboard);
            EXPECT_EQ(block.lockCount, 0u);
        }
        return done;
    }

    kbdhost::Options options;
    std::string output;
    std::string report;
    std::string error;
};

// Only the converted letters come out; the text around the escapes is dropped. 0x414 - 0x350 gives
// 0xC4 and 0x430 - 0x350 gives 0xE0.
TEST_F(Job, ConvertsWithTheGesture) {
    ASSERT_TRUE(RunJob("x \\UNICODE{0x414}\\UNICODE{0x430}, y")) << error;
    EXPECT_EQ(output, "\xC4\xE0");
    EXPECT_TRUE(report.empty());
}

// Events count from 1 with ctrl:down as the first, so the second and fourth insert presses are
// events 3 and 5. The escape has 15 characters and its ending zero makes 16 bytes; one letter and
// its zero make 2. The second format, 0xC001 or 49153, is gone after the first conversion, and the
// second conversion leaves the letter as it was.
TEST_F(Job, ReportsBeforeAndAfterEachConversion) {
    options.report = true;
    options.secondFormat = 0xC001;
    std::string scriptError;
    ASSERT_TRUE(kbdhost::ParseScript("ctrl:down insert:down insert:down insert:down insert:down",
                                     options.script, scriptError));
    ASSERT_TRUE(RunJob("\\UNICODE{0x414}")) << error;
    EXPECT_EQ(output, "\xC4");
    EXPECT_EQ(report,
              "before the script: formats 1 (CF_TEXT), 49153; owner window 1 (kbdhost's); "
              "text block 16 bytes\n"
              "conversion at event 3 (insert:down:0): formats 1 (CF_TEXT); owner window 1 "
              "(kbdhost's); text block 2 bytes\n"
              "conversion at event 5 (insert:down:0): formats 1 (CF_TEXT); owner window 1 "
              "(kbdhost's); text block 2 bytes\n");
}

TEST_F(Job, WithoutTheGestureGivesTheInputBack) {
    options.script.clear();
    ASSERT_TRUE(RunJob("\\UNICODE{0x414} stays")) << error;
    EXPECT_EQ(output, "\\UNICODE{0x414} stays");
}

TEST_F(Job, RefusesAZeroByte) {
    // The length 5 is given because a string built from the literal alone would end at the zero.
    // Offsets count from 0, so the zero after "ab" is at 2.
    EXPECT_FALSE(RunJob(std::string("ab\0cd", 5)));
    EXPECT_NE(error.find("zero byte at offset 2"), std::string::npos) << error;
}

TEST_F(Job, FailsWhenTheLibraryCannotBeLoaded) {
    options.library = "/nonexistent/KBDXLAT.so";
    EXPECT_FALSE(RunJob("text"));
    EXPECT_NE(error.find("cannot load /nonexistent/KBDXLAT.so"), std::string::npos) << error;
}

TEST_F(Job, FailsWhenTheClipboardCannotTakeTheInput) {
    // The input has 16 characters, well over this limit of 4, so the job fails before any key is
    // played.
    win16sim::SetGlobalMemoryLimit(4);
    EXPECT_FALSE(RunJob("longer than four"));
    EXPECT_NE(error.find("no global memory"), std::string::npos) << error;
}

}  // namespace
