// swconv in a real terminal (a tmux session of 80x25, support/terminal.h), as a user runs it:
// the user's screen holds a line before the run; the run draws on the terminal's alternate
// screen and gives the user's screen back at its end, on a failure and on Ctrl-C, with what
// it has to say below that line. Its input is a named pipe that the test fills, so that the
// screen can be looked at halfway through the run.
#include "support/terminal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "dos/dos.h"
#include "support/program_runner.h"
#include "swconv/swconv.h"

namespace swconv {
namespace {

namespace fs = std::filesystem;
using support::Eventually;

// The UTF-8 form of code page 866 text, as the terminal shows it.
std::string Shown(std::string_view text) {
    std::string shown;
    for (char c : text) {
        shown += dos::Cp866ToUtf8(static_cast<unsigned char>(c));
    }
    return shown;
}

// What the user's screen holds before the run.
constexpr char kMarker[] = "the line the user had before swconv";

// The shell line of the session: the marker, then swconv on argument in folder, bounded as
// every run of a real program in the tests is: a minute of time, and files of at most 1 MiB
// (ulimit counts in blocks of 512 bytes in sh, of 1024 in bash, so 2048 blocks is 1 or 2 MiB;
// the runs write a few dozen bytes). Its exit code goes to exit.code, written aside and renamed
// so that the test never reads it half written; Ctrl-C is caught by the
// shell (its trap is reset to the default in swconv), so that the shell goes on to write it.
std::string SessionLine(const fs::path& folder, const std::string& argument) {
    return "trap : INT; echo \"" + std::string(kMarker) + "\"; cd " + folder.string() +
           " && ulimit -f 2048 && LC_ALL= LC_CTYPE= LANG=C.UTF-8 timeout --foreground "
           "60 " SWCONV_BINARY " " +
           argument + "; echo $? > exit.part && mv exit.part exit.code; exec sleep 600";
}

// Opens the writing end of the named pipe input once the run has opened it for reading, after
// its banner; -1 when it never does.
int OpenInputPipe(const fs::path& input) {
    int pipe = -1;
    Eventually([&] {
        pipe = ::open(input.c_str(), O_WRONLY | O_NONBLOCK);
        return pipe >= 0;
    });
    return pipe;
}

// The label row with the count at the counter's place.
std::string LabelRow(const std::string& count) {
    return std::string(kTextColumn - 1, ' ') + Shown(kLineLabel) +
           std::string(kCounterColumn - kTextColumn - kLineLabel.size(), ' ') + count;
}

// The rows after the user's screen came back: the marker, then lines, then blank rows.
std::vector<std::string> UsersScreen(const std::vector<std::string>& lines) {
    std::vector<std::string> rows{kMarker};
    rows.insert(rows.end(), lines.begin(), lines.end());
    rows.resize(25);
    return rows;
}

// Text without its CR LF end.
std::string WithoutLineEnd(std::string text) {
    if (text.size() >= 2 && text.compare(text.size() - 2, 2, "\r\n") == 0) {
        text.resize(text.size() - 2);
    }
    return text;
}

bool Has(const fs::path& file) {
    return fs::exists(file);
}

TEST(SwconvTerminal, DrawsOnTheAlternateScreenThenGivesTheUsersBackWithTheSummary) {
    ASSERT_EQ(std::system("command -v tmux >/dev/null"), 0) << "tmux is needed for this test";
    support::TemporaryFolder folder;
    const fs::path input = folder / "IN.TXT";
    ASSERT_EQ(::mkfifo(input.c_str(), 0600), 0);
    support::Tmux tmux(folder.path());
    ASSERT_EQ(tmux.Start(SessionLine(folder.path(), "IN.TXT")), 0);
    const int pipe = OpenInputPipe(input);
    ASSERT_GE(pipe, 0) << "swconv never opened its input";

    // Three lines at once (the run judges the text's encoding from its start, so reads on
    // to its first letter): the first is drawn at once, the others within the counter's pace
    // are not, and the run waits for more.
    const std::string threeLines = "one\r\ntwo\r\n\xA2\xE1\xA5\r\n";
    ASSERT_EQ(::write(pipe, threeLines.data(), threeLines.size()),
              static_cast<ssize_t>(threeLines.size()));
    std::vector<std::string> rows;
    EXPECT_TRUE(Eventually([&] {
        rows = tmux.Rows();
        return rows.size() == 25 && rows[kLabelRow - 1] == LabelRow("1");
    })) << "row 13: ["
        << (rows.size() >= 13 ? rows[12] : "") << "]";
    // A line that comes well after the last drawing is drawn with the count of every line.
    std::this_thread::sleep_for(std::chrono::milliseconds(4 * kCounterRedrawMilliseconds));
    ASSERT_EQ(::write(pipe, "four\r\n", 6), 6);
    EXPECT_TRUE(Eventually([&] {
        rows = tmux.Rows();
        return rows.size() == 25 && rows[kLabelRow - 1] == LabelRow("4");
    })) << "row 13: ["
        << (rows.size() >= 13 ? rows[12] : "") << "]";
    ASSERT_EQ(rows.size(), 25u);
    const std::string indent(kTextColumn - 1, ' ');
    EXPECT_EQ(rows[kBannerRow - 1], indent + Shown(kBanner));
    EXPECT_EQ(rows[kCreditRow - 1], indent + Shown(kCredit));
    for (int row = 1; row <= 25; ++row) {
        if (row < kBannerRow || row > kLabelRow) {
            EXPECT_EQ(rows[static_cast<std::size_t>(row - 1)], "") << "row " << row;
        }
    }
    EXPECT_EQ(tmux.Pane("#{alternate_on}"), "1");

    // The end of the input ends the run: the user's screen comes back as it was, the summary
    // below the user's line.
    ::close(pipe);
    EXPECT_TRUE(Eventually([&] { return Has(folder / "exit.code"); }));
    const std::vector<std::string> expected = UsersScreen({"swconv: wrote \"INsw.TXT\", 4 lines."});
    EXPECT_TRUE(Eventually([&] { return (rows = tmux.Rows()) == expected; }))
        << "row 1: [" << (rows.empty() ? "" : rows[0]) << "] row 2: ["
        << (rows.size() >= 2 ? rows[1] : "") << "]";
    EXPECT_EQ(tmux.Pane("#{alternate_on}"), "0");
    EXPECT_EQ(tmux.Pane("#{cursor_flag}"), "1");
    EXPECT_EQ(support::ReadFile(folder / "exit.code"), "0\n");
    EXPECT_EQ(support::ReadFile(folder / "INsw.TXT"),
              "one\r\ntwo\r\n\\UNICODE{0x432}\\UNICODE{0x441}\\UNICODE{0x435}\r\nfour\r\n");
}

// A failure after the banner (the output cannot be created: a folder has its name) is
// reported on the user's screen, which comes back first: the run-time error report on
// standard output and the line on standard error, both on the terminal.
TEST(SwconvTerminal, AFailureIsReportedOnTheUsersScreen) {
    ASSERT_EQ(std::system("command -v tmux >/dev/null"), 0) << "tmux is needed for this test";
    support::TemporaryFolder folder;
    support::WriteFile(folder / "IN.TXT", "line\r\n");
    fs::create_directory(folder / "INsw.TXT");
    support::Tmux tmux(folder.path());
    ASSERT_EQ(tmux.Start(SessionLine(folder.path(), "IN.TXT")), 0);
    EXPECT_TRUE(Eventually([&] { return Has(folder / "exit.code"); }));
    EXPECT_EQ(support::ReadFile(folder / "exit.code"), "5\n");
    const std::vector<std::string> expected =
        UsersScreen({WithoutLineEnd(dos::FormatRuntimeError(5, site::kCreateOutput.location)),
                     "swconv: cannot create \"INsw.TXT\": access denied (error 5)"});
    std::vector<std::string> rows;
    EXPECT_TRUE(Eventually([&] { return (rows = tmux.Rows()) == expected; }))
        << "row 1: [" << (rows.empty() ? "" : rows[0]) << "] row 2: ["
        << (rows.size() >= 2 ? rows[1] : "") << "] row 3: [" << (rows.size() >= 3 ? rows[2] : "")
        << "]";
    EXPECT_EQ(tmux.Pane("#{alternate_on}"), "0");
    EXPECT_EQ(tmux.Pane("#{cursor_flag}"), "1");
}

// Ctrl-C typed in the terminal halfway through ends the run with 255, no report, and the
// user's screen back with its cursor.
TEST(SwconvTerminal, CtrlCGivesTheUsersScreenBack) {
    ASSERT_EQ(std::system("command -v tmux >/dev/null"), 0) << "tmux is needed for this test";
    support::TemporaryFolder folder;
    const fs::path input = folder / "IN.TXT";
    ASSERT_EQ(::mkfifo(input.c_str(), 0600), 0);
    support::Tmux tmux(folder.path());
    ASSERT_EQ(tmux.Start(SessionLine(folder.path(), "IN.TXT")), 0);
    const int pipe = OpenInputPipe(input);
    ASSERT_GE(pipe, 0) << "swconv never opened its input";
    // A letter, so that the run's look at the text's start ends and its line loop begins.
    ASSERT_EQ(::write(pipe, "\xA2\xE1\xA5\r\n", 5), 5);
    std::vector<std::string> rows;
    EXPECT_TRUE(Eventually([&] {
        rows = tmux.Rows();
        return rows.size() == 25 && rows[kLabelRow - 1] == LabelRow("1");
    }));
    EXPECT_EQ(tmux.Pane("#{alternate_on}"), "1");
    EXPECT_EQ(tmux.Pane("#{cursor_flag}"), "0");
    ASSERT_EQ(tmux.Command("send-keys C-c"), 0);
    EXPECT_TRUE(Eventually([&] { return Has(folder / "exit.code"); }));
    ::close(pipe);
    EXPECT_EQ(support::ReadFile(folder / "exit.code"), std::to_string(dos::kBreakExitCode) + "\n");
    const std::vector<std::string> expected = UsersScreen({});
    EXPECT_TRUE(Eventually([&] { return (rows = tmux.Rows()) == expected; }))
        << "row 1: [" << (rows.empty() ? "" : rows[0]) << "] row 2: ["
        << (rows.size() >= 2 ? rows[1] : "") << "]";
    EXPECT_EQ(tmux.Pane("#{alternate_on}"), "0");
    EXPECT_EQ(tmux.Pane("#{cursor_flag}"), "1");
}

}  // namespace
}  // namespace swconv
