// texcopy in a real terminal (a tmux session of 80x25, support/terminal.h), as a user runs it:
// its one clear is drawn on the terminal's alternate screen, and the user's screen comes back
// as it was, with the line that says what was written (and the closing warnings) below what
// the user had, or with the failure's report.
#include "support/terminal.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "dos/dos.h"
#include "support/program_runner.h"
#include "texcopy/texcopy.h"

namespace texcopy {
namespace {

namespace fs = std::filesystem;
using support::Eventually;

// What the user's screen holds before the run.
constexpr char kMarker[] = "the line the user had before texcopy";

TEST(TexcopyTerminal, GivesTheUsersScreenBackWithWhatWasWritten) {
    ASSERT_EQ(std::system("command -v tmux >/dev/null"), 0) << "tmux is needed for this test";
    struct Case {
        const char* what;
        void (*arrange)(const support::TemporaryFolder&);
        std::string exitCode;
        std::vector<std::string> shown;  // below the marker
    };
    const Case cases[] = {
        {"copied",
         [](const support::TemporaryFolder& folder) {
             support::WriteFile(folder / "in.txt", "one\r\n" + std::string(150, 'x') + "\nlast");
         },
         "0",
         {"texcopy: wrote \"output.tex\", 3 lines.",
          "texcopy: warning: 1 line was longer than 100 characters and was cut to 100."}},
        {"output.tex cannot be created",
         [](const support::TemporaryFolder& folder) {
             support::WriteFile(folder / "in.txt", "one\r\n");
             fs::create_directory(folder / "output.tex");
         },
         "5",
         {dos::FormatRuntimeError(5, site::kCreateOutput.location).substr(0, 31),
          "texcopy: cannot create \"output.tex\": access denied (error 5)"}},
    };
    for (const Case& c : cases) {
        support::TemporaryFolder folder;
        c.arrange(folder);
        support::Tmux tmux(folder.path());
        // Bounded as every run of a real program in the tests: a minute, files of at most
        // 1 or 2 MiB (ulimit's blocks are 512 bytes in sh, 1024 in bash).
        ASSERT_EQ(
            tmux.Start("echo \"" + std::string(kMarker) + "\"; cd " + folder.path().string() +
                       " && ulimit -f 2048 && timeout 60 " TEXCOPY_BINARY
                       " in.txt; echo $? > exit.part && mv exit.part exit.code; exec sleep 600"),
            0)
            << c.what;
        EXPECT_TRUE(Eventually([&] { return fs::exists(folder / "exit.code"); })) << c.what;
        EXPECT_EQ(support::ReadFile(folder / "exit.code"), c.exitCode + "\n") << c.what;
        std::vector<std::string> expected{kMarker};
        expected.insert(expected.end(), c.shown.begin(), c.shown.end());
        expected.resize(25);
        std::vector<std::string> rows;
        EXPECT_TRUE(Eventually([&] { return (rows = tmux.Rows()) == expected; }))
            << c.what << ": row 1: [" << (rows.empty() ? "" : rows[0]) << "] row 2: ["
            << (rows.size() >= 2 ? rows[1] : "") << "]";
        EXPECT_EQ(tmux.Pane("#{alternate_on}"), "0") << c.what;
        EXPECT_EQ(tmux.Pane("#{cursor_flag}"), "1") << c.what;
    }
}

}  // namespace
}  // namespace texcopy
