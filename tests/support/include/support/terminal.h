// A real terminal for the tests of the DOS tools' screen: a detached tmux session of 80x25 with
// a server of its own (its socket in the test's folder), whose screen the test reads as the
// user would see it, and whose state (alternate screen, cursor) tmux reports.
#pragma once

#include <stdio.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/end_to_end.h"

namespace support {

class Tmux {
  public:
    explicit Tmux(const std::filesystem::path& folder)
        : socket_((folder / "tmux.socket").string()), config_((folder / "tmux.conf").string()) {
        WriteFile(config_, "set -g status off\n");
    }
    ~Tmux() { Command("kill-server 2>/dev/null"); }
    Tmux(const Tmux&) = delete;
    Tmux& operator=(const Tmux&) = delete;

    // Runs tmux with arguments (shell words) on this server; gives the shell's status.
    int Command(const std::string& arguments) const {
        const std::string line = "tmux -f " + config_ + " -S " + socket_ + " " + arguments;
        return std::system(line.c_str());
    }

    // Starts the session of 80 columns and 25 rows with a shell command line, which must not
    // hold a single quote. The command should bound itself (timeout, ulimit) and end in a
    // long sleep, so that the screen stays to be read after the program.
    int Start(const std::string& commandLine) const {
        return Command("new-session -d -x 80 -y 25 '" + commandLine + "'");
    }

    // The pane's rows as the terminal shows them, trailing blanks dropped.
    std::vector<std::string> Rows() const { return Lines(Output("capture-pane -p")); }

    // A value of the pane that tmux reports (display-message -p), such as "#{alternate_on}".
    std::string Pane(const std::string& format) const {
        const std::vector<std::string> lines = Lines(Output("display-message -p '" + format + "'"));
        return lines.empty() ? std::string() : lines.front();
    }

  private:
    // What tmux writes for arguments, at most 1 MiB of it.
    std::string Output(const std::string& arguments) const {
        const std::string line = "tmux -S " + socket_ + " " + arguments;
        std::string text;
        FILE* pipe = ::popen(line.c_str(), "r");
        if (pipe == nullptr) {
            return text;
        }
        char buffer[4096];
        std::size_t got;
        while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0 && text.size() < (1 << 20)) {
            text.append(buffer, got);
        }
        ::pclose(pipe);
        return text;
    }

    static std::vector<std::string> Lines(const std::string& text) {
        std::vector<std::string> lines;
        std::size_t start = 0;
        for (std::size_t end; (end = text.find('\n', start)) != std::string::npos;
             start = end + 1) {
            lines.push_back(text.substr(start, end - start));
        }
        return lines;
    }

    std::string socket_;
    std::string config_;
};

// Waits up to ten seconds for a condition, looking every 10 ms.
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

}  // namespace support
