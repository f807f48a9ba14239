// kbdhost: its script and command line, its job run in this process, and the real program run in
// a fresh folder with its output compared byte for byte.
#include "kbdhost/kbdhost.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "win16/system.h"

namespace {

using kbdhost::KeyStroke;
using Action = KeyStroke::Action;

struct ScriptCase {
    const char* name;
    std::string text;
    bool valid;
    std::vector<KeyStroke> expected;
};

void PrintTo(const ScriptCase& c, std::ostream* out) {
    *out << c.name;
}

class Script : public testing::TestWithParam<ScriptCase> {};

TEST_P(Script, IsReadOrRefused) {
    std::vector<KeyStroke> script;
    std::string error;
    ASSERT_EQ(kbdhost::ParseScript(GetParam().text, script, error), GetParam().valid) << error;
    if (GetParam().valid) {
        EXPECT_EQ(script, GetParam().expected);
        std::string again;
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
                                               {"--also-format"},
                                               {"--script=ctrl"},
                                               {"--library="},
                                               {"--report=yes"},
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
    void SetUp() override {
        win16sim::Reset();
        options.library = KBDXLAT_PATH;
    }
    void TearDown() override { win16sim::Reset(); }

    // Runs the job and checks that it leaves nothing loaded, hooked, open or allocated but the
    // clipboard's own blocks.
    bool RunJob(const std::string& input) {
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

TEST_F(Job, ConvertsWithTheGesture) {
    ASSERT_TRUE(RunJob("x \\UNICODE{0x414}\\UNICODE{0x430}, y")) << error;
    EXPECT_EQ(output, "\xC4\xE0");
    EXPECT_TRUE(report.empty());
}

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
    EXPECT_FALSE(RunJob(std::string("ab\0cd", 5)));
    EXPECT_NE(error.find("zero byte at offset 2"), std::string::npos) << error;
}

TEST_F(Job, FailsWhenTheLibraryCannotBeLoaded) {
    options.library = "/nonexistent/KBDXLAT.so";
    EXPECT_FALSE(RunJob("text"));
    EXPECT_NE(error.find("cannot load /nonexistent/KBDXLAT.so"), std::string::npos) << error;
}

TEST_F(Job, FailsWhenTheClipboardCannotTakeTheInput) {
    win16sim::SetGlobalMemoryLimit(4);
    EXPECT_FALSE(RunJob("longer than four"));
    EXPECT_NE(error.find("no global memory"), std::string::npos) << error;
}

// ---- the program ------------------------------------------------------------------------------

struct Result {
    int status;
    std::string out;
    std::string err;
};

std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

class Program : public testing::Test {
  protected:
    void SetUp() override {
        folder = std::filesystem::temp_directory_path() /
                 ("kbdhost-" + std::to_string(::getpid()) + "-" +
                  testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
    }
    void TearDown() override { std::filesystem::remove_all(folder); }

    // Runs kbdhost in the folder with input on standard input.
    Result Run(const std::string& arguments, const std::string& input,
               const std::string& redirectOut = "") {
        {
            std::ofstream file(folder / "in.txt", std::ios::binary);
            file << input;
        }
        const std::string out = redirectOut.empty() ? "out.txt" : redirectOut;
        return RunIn(folder, KBDHOST_PATH, arguments, out);
    }

    // Runs program in the folder where (holding in.txt), bounded in time and in the size of
    // the files it writes.
    Result RunIn(const std::filesystem::path& where, const std::string& program,
                 const std::string& arguments, const std::string& out = "out.txt") {
        const std::string command = "ulimit -f 4096 && cd '" + where.string() +
                                    "' && timeout 60 '" + program + "' " + arguments +
                                    " < '" + (folder / "in.txt").string() + "' > " + out +
                                    " 2> '" + (folder / "err.txt").string() + "'";
        const int status = std::system(command.c_str());
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadFile(where / "out.txt"),
                ReadFile(folder / "err.txt")};
    }

    std::filesystem::path folder;
};

TEST_F(Program, ConvertsAFileOfEscapes) {
    std::string escaped;
    std::string letters;
    for (unsigned codePoint = 0x410; codePoint <= 0x44F; ++codePoint) {
        char escape[16];
        std::snprintf(escape, sizeof escape, "\\UNICODE{0x%03x}", codePoint);
        escaped += escape + std::string(" \r\n");
        letters += static_cast<char>(codePoint - 0x350);
    }
    const Result result = Run("", escaped);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, letters);
    EXPECT_EQ(result.err, "");
}

TEST_F(Program, GivesATextWithoutEscapesBackWhole) {
    std::string text;
    for (int line = 0; line < 5000; ++line) {
        text += "line " + std::to_string(line) + " \xC0\xE0 without escapes\r\n";
    }
    const Result result = Run("--also-format=7", text);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, text);
}

TEST_F(Program, ReportsOnStandardError) {
    const Result result =
        Run("--report --script=ctrl:down,insert:down,insert:repeat", "\\UNICODE{0x42f}");
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "\xDF");
    EXPECT_EQ(result.err,
              "before the script: formats 1 (CF_TEXT); owner window 1 (kbdhost's); text block "
              "16 bytes\n"
              "conversion at event 3 (insert:repeat:0): formats 1 (CF_TEXT); owner window 1 "
              "(kbdhost's); text block 2 bytes\n");
}

TEST_F(Program, HelpGoesToStandardOutput) {
    const Result result = Run("--help", "");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, kbdhost::Usage());
}

TEST_F(Program, FailuresEndWithAMessageAndAStatus) {
    struct Failure {
        const char* arguments;
        std::string input;
        int status;
        const char* message;
    };
    for (const Failure& failure : std::vector<Failure>{
             {"--script=ctrl", "x", 2, "kbdhost: event 'ctrl' is not KEY:ACTION"},
             {"--bogus", "x", 2, "kbdhost: unknown argument '--bogus' (try --help)"},
             {"", std::string("a\0b", 3), 1, "kbdhost: the input holds a zero byte at offset 1"},
             {"--library=nosuch.so", "x", 1, "kbdhost: cannot load nosuch.so (error 2)"}}) {
        const Result result = Run(failure.arguments, failure.input);
        EXPECT_EQ(result.status, failure.status) << failure.arguments;
        EXPECT_EQ(result.err.rfind(failure.message, 0), 0u) << result.err;
        EXPECT_EQ(result.out, "");
    }
}

TEST_F(Program, AFullOutputIsAFailure) {
    if (!std::filesystem::exists("/dev/full")) {
        GTEST_SKIP() << "no /dev/full here";
    }
    const Result result = Run("", "\\UNICODE{0x414}", "/dev/full");
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "kbdhost: cannot write to standard output\n");
}

// The planted library lies in the folder the user stands in, under the default name, with its
// module definition.
class PlantedLibrary : public Program {
  protected:
    void SetUp() override {
        Program::SetUp();
        here = folder / "here";
        std::filesystem::create_directories(here);
        std::filesystem::copy_file(PLANTED_KBDXLAT_PATH, here / "KBDXLAT.so");
        std::filesystem::copy_file(KBDXLAT_DEFINITION_PATH, here / "KBDXLAT.def");
        {
            std::ofstream file(folder / "in.txt", std::ios::binary);
            file << "x \\UNICODE{0x414}\\UNICODE{0x430}, y";
        }
    }

    // A copy of kbdhost alone in tree/bin, with the simulated system where its build RUNPATH
    // ($ORIGIN/../lib) finds it, and nothing beside it.
    std::filesystem::path CopyOfKbdhost() {
        const std::filesystem::path tree = folder / "tree";
        std::filesystem::create_directories(tree / "bin");
        std::filesystem::create_directories(tree / "lib");
        std::filesystem::copy_file(KBDHOST_PATH, tree / "bin" / "kbdhost");
        std::filesystem::copy_file(WIN16_PATH,
                                   tree / "lib" / std::filesystem::path(WIN16_PATH).filename());
        return tree;
    }

    std::filesystem::path here;
};

TEST_F(PlantedLibrary, IsNotLoadedWhereTheUserStands) {
    const Result result = RunIn(here, KBDHOST_PATH, "");
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "\xC4\xE0");
}

TEST_F(PlantedLibrary, IsNotTakenWhenKbdhostsOwnLibraryIsMissing) {
    const std::filesystem::path tree = CopyOfKbdhost();
    const Result result = RunIn(here, (tree / "bin" / "kbdhost").string(), "");
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err.rfind("kbdhost: cannot load KBDXLAT.so (error 2): ", 0), 0u) << result.err;
    EXPECT_NE(result.err.find("lib/cyrtools/KBDXLAT.so\n"), std::string::npos) << result.err;
}

TEST_F(PlantedLibrary, TheInstalledLibraryFolderServesWhenNoneIsBesideKbdhost) {
    const std::filesystem::path tree = CopyOfKbdhost();
    std::filesystem::create_directories(tree / "lib" / "cyrtools");
    std::filesystem::copy_file(KBDXLAT_PATH, tree / "lib" / "cyrtools" / "KBDXLAT.so");
    std::filesystem::copy_file(KBDXLAT_DEFINITION_PATH, tree / "lib" / "cyrtools" / "KBDXLAT.def");
    const Result result = RunIn(here, (tree / "bin" / "kbdhost").string(), "");
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "\xC4\xE0");
}

TEST_F(PlantedLibrary, IsLoadedWhenNamedExactly) {
    for (const char* named : {"--library=KBDXLAT.so", "--library=./KBDXLAT.so"}) {
        const Result result = RunIn(here, KBDHOST_PATH, named);
        EXPECT_EQ(result.status, 42) << named;
        EXPECT_EQ(result.out, "planted library loaded\n") << named;
    }
}

}  // namespace
