// swconv in a real terminal: a detached tmux session of 80x25, its input a named pipe that
// the test fills, so that the screen can be looked at halfway through the run.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "dos/dos.h"
#include "support/program_runner.h"
#include "swconv/swconv.h"

namespace swconv {
namespace {

namespace fs = std::filesystem;

// The UTF-8 form of code page 866 text, as the terminal shows it.
std::string Shown(std::string_view text) {
    std::string shown;
    for (char c : text) {
        shown += dos::Cp866ToUtf8(static_cast<unsigned char>(c));
    }
    return shown;
}

class Tmux {
  public:
    explicit Tmux(const fs::path& folder) : socket_((folder / "tmux.socket").string()) {
        support::WriteFile(folder / "tmux.conf", "set -g status off\n");
        config_ = (folder / "tmux.conf").string();
    }
    ~Tmux() { Command("kill-server 2>/dev/null"); }

    int Command(const std::string& arguments) {
        std::string line = "tmux -f " + config_ + " -S " + socket_ + " " + arguments;
        return std::system(line.c_str());
    }

    // The pane's rows as the terminal shows them.
    std::vector<std::string> Rows() {
        std::string line = "tmux -S " + socket_ + " capture-pane -p";
        std::vector<std::string> rows;
        FILE* pipe = ::popen(line.c_str(), "r");
        if (pipe == nullptr) {
            return rows;
        }
        std::string text;
        char buffer[4096];
        std::size_t got;
        while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
            text.append(buffer, got);
        }
        ::pclose(pipe);
        std::size_t start = 0;
        for (std::size_t end; (end = text.find('\n', start)) != std::string::npos;
             start = end + 1) {
            rows.push_back(text.substr(start, end - start));
        }
        return rows;
    }

  private:
    std::string socket_;
    std::string config_;
};

// Waits up to ten seconds for a condition.
template <typename Condition>
bool Eventually(Condition condition) {
    for (int i = 0; i < 1000; ++i) {
        if (condition()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

TEST(SwconvTerminal, ShowsBannerLabelAndCounterThenClears) {
    ASSERT_EQ(std::system("command -v tmux >/dev/null"), 0) << "tmux is needed for this test";
    support::TemporaryFolder folder;
    const fs::path input = folder / "IN.TXT";
    ASSERT_EQ(::mkfifo(input.c_str(), 0600), 0);
    Tmux tmux(folder.path());
    // The run is bounded as every run of a real program in the tests: a minute of time, and
    // files of at most 1 MiB (ulimit counts in blocks of 512 bytes in sh, of 1024 in bash, so
    // 2048 blocks is 1 or 2 MiB; the run writes 60 bytes).
    const std::string run = "cd " + folder.path().string() +
                            " && ulimit -f 2048 && LC_ALL= LC_CTYPE= LANG=C.UTF-8"
                            " timeout --foreground 60 " SWCONV_BINARY
                            " IN.TXT; echo $? > exit.code; exec sleep 600";
    ASSERT_EQ(tmux.Command("new-session -d -x 80 -y 25 '" + run + "'"), 0);

    // The run opens the pipe for reading once its banner stands; open the other end then.
    int pipe = -1;
    ASSERT_TRUE(Eventually([&] {
        pipe = ::open(input.c_str(), O_WRONLY | O_NONBLOCK);
        return pipe >= 0;
    }));
    const std::string lines = "one\r\ntwo\r\n\xA2\xE1\xA5\r\n";
    ASSERT_EQ(::write(pipe, lines.data(), lines.size()), static_cast<ssize_t>(lines.size()));

    const std::string indent(kTextColumn - 1, ' ');
    const std::string labelRow = indent + Shown(kLineLabel) +
                                 std::string(kCounterColumn - kTextColumn - kLineLabel.size(), ' ');
    std::vector<std::string> rows;
    EXPECT_TRUE(Eventually([&] {
        rows = tmux.Rows();
        return rows.size() == 25 && rows[kLabelRow - 1] == labelRow + "3";
    })) << "row 13: ["
        << (rows.size() >= 13 ? rows[12] : "") << "]";
    ASSERT_EQ(rows.size(), 25u);
    EXPECT_EQ(rows[kBannerRow - 1], indent + Shown(kBanner));
    EXPECT_EQ(rows[kCreditRow - 1], indent + Shown(kCredit));
    for (int row = 1; row <= 25; ++row) {
        if (row < kBannerRow || row > kLabelRow) {
            EXPECT_EQ(rows[static_cast<std::size_t>(row - 1)], "") << "row " << row;
        }
    }

    // The end of the input ends the run, which clears the screen.
    ::close(pipe);
    EXPECT_TRUE(Eventually([&] { return fs::exists(folder / "exit.code"); }));
    EXPECT_TRUE(Eventually([&] {
        rows = tmux.Rows();
        return rows.size() == 25 && std::all_of(rows.begin(), rows.end(),
                                                [](const std::string& r) { return r.empty(); });
    })) << "the screen was not cleared";
    EXPECT_EQ(support::ReadFile(folder / "exit.code"), "0\n");
    EXPECT_EQ(support::ReadFile(folder / "INsw.TXT"),
              "one\r\ntwo\r\n\\UNICODE{0x432}\\UNICODE{0x441}\\UNICODE{0x435}\r\n");
}

}  // namespace
}  // namespace swconv
