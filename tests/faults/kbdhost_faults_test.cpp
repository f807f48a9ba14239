// The fault matrix of kbdhost with KBDXLAT: each row runs the real kbdhost binary, which loads
// the library, in a fresh folder under one fault and states the whole outcome (standard output,
// its messages on standard error, exit code, the folder afterwards). kbdhost keeps the whole
// text, as the clipboard does, so its memory may grow with its input, and only with it.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "matrix.h"
#include "models/models.h"
#include "runner.h"

namespace {

using namespace faults::matrix;
using faults::Folder;
using faults::Launch;
using faults::Outcome;

const std::string kEscaped = "x \\UNICODE{0x414}\\UNICODE{0x430}, y";
const std::string kCannotWrite = "kbdhost: cannot write to standard output\n";

// A line of 100 MiB of letters between two escapes. (Few escapes: under AddressSanitizer each
// search for the next escape also measures the rest of the text.)
std::string HugeLine() {
    const std::string first = "\\UNICODE{0x41a}";
    const std::string last = "\\UNICODE{0x430}";
    return first + std::string(kHugeLine - first.size() - last.size(), 'k') + last;
}

TEST(KbdhostFaults, EachFaultHasItsExactOutcome) {
    const std::string random = RandomBytes();
    std::string withoutZero = random;
    for (char& c : withoutZero) {
        c = c == '\0' ? 'z' : c;
    }
    const std::string huge = HugeLine();
    // About 1 MiB of text without escapes, put back unchanged: the output outgrows a pipe's
    // buffer many times over, so that a write is still to come after a reader of the first byte
    // has gone.
    std::string filling;
    while (filling.size() < (std::size_t{1} << 20)) {
        filling += "plain text, no escape\r\n";
    }
    const std::string zeroOffset = std::to_string(random.find('\0'));
    const Entries given = {{"in.txt", File(kEscaped)}};
    const std::filesystem::path library =
        std::filesystem::path(KBDHOST_BINARY).parent_path() / "KBDXLAT.so";
    std::vector<Row> rows = {
        Row{"none", {}, given, given, "\xC4\xE0", 0}.InputFrom("in.txt"),
        Row{"missing library", {"--library=/nonexistent/KBDXLAT.so"}, given, given, "", 1}
            .InputFrom("in.txt")
            .Errors("kbdhost: cannot load /nonexistent/KBDXLAT.so (error 2): "
                    "/nonexistent/KBDXLAT.so: library not found\n"),
        Row{"missing module definition beside the library",
            {"--library=./KBDXLAT.so"},
            {{"in.txt", File(kEscaped)}, {"KBDXLAT.so", File("")}},
            {{"in.txt", File(kEscaped)}, {"KBDXLAT.so", File("")}},
            "",
            1}
            .InputFrom("in.txt")
            .Errors("kbdhost: cannot load ./KBDXLAT.so (error 2): ./KBDXLAT.def: module "
                    "definition cannot be read\n"),
        Row{"a folder as the library",
            {"--library=lib.so"},
            {{"in.txt", File(kEscaped)}, {"lib.so", Directory()}},
            {{"in.txt", File(kEscaped)}, {"lib.so", Directory()}},
            "",
            1}
            .InputFrom("in.txt")
            .Errors("kbdhost: cannot load lib.so (error 2): @FOLDER@/lib.so: library not found\n"),
        Row{"a folder as standard input", {}, {{"dir", Directory()}}, {{"dir", Directory()}}, "", 1}
            .InputFrom("dir")
            .Errors("kbdhost: cannot read standard input\n"),
        Row{"standard input closed", {}, {}, {}, "", 1}
            .From(Launch::Input::Closed)
            .Errors("kbdhost: cannot read standard input\n"),
        Row{"standard output closed", {}, given, given, "", 1}
            .InputFrom("in.txt")
            .WithoutOutput()
            .Errors(kCannotWrite),
        Row{"a FIFO as standard output whose reader leaves after one byte",
            {},
            {{"in.txt", File(filling)}, {"out", Fifo()}},
            {{"in.txt", File(filling)}, {"out", Fifo()}},
            "",
            1}
            .InputFrom("in.txt")
            .OutputTo("out")
            .ReaderLeavesAfterOneByte("out")
            .MayUse(Proportional(filling.size()))
            .Errors(kCannotWrite),
        Row{"standard output a closed pipe", {}, given, given, "", 1}
            .InputFrom("in.txt")
            .OutputToClosedPipe()
            .Errors(kCannotWrite),
        Row{"a full disk", {}, given, given, "", 1}
            .InputFrom("in.txt")
            .OutputTo("/dev/full")
            .Errors(kCannotWrite),
        Row{"no free file handle (ulimit -n 4)", {}, given, given, "", 1}
            .InputFrom("in.txt")
            .FileLimit(4)
            .NeedsFreeDescriptors()
            .Errors("kbdhost: cannot load KBDXLAT.so (error 11): " + library.string() +
                    ": cannot open shared object file: Too many open files\n"),
        Row{"16 MiB of random bytes",
            {},
            {{"in.txt", File(random)}},
            {{"in.txt", File(random)}},
            "",
            1}
            .InputFrom("in.txt")
            .MayUse(Proportional(random.size()))
            .Errors("kbdhost: the input holds a zero byte at offset " + zeroOffset +
                    "; a clipboard text ends at its first zero byte, so the rest would be lost\n"),
        Row{"16 MiB of random bytes without a zero byte",
            {},
            {{"in.txt", File(withoutZero)}},
            {{"in.txt", File(withoutZero)}},
            models::ConvertText(withoutZero),
            0}
            .InputFrom("in.txt")
            .MayUse(Proportional(withoutZero.size())),
        Row{"a single line of 100 MiB",
            {},
            {{"in.txt", File(huge)}},
            {{"in.txt", File(huge)}},
            models::ConvertText(huge),
            0}
            .InputFrom("in.txt")
            .MayUse(Proportional(huge.size())),
    };
    RunRows(KBDHOST_BINARY, {{}, {}}, rows);
}

// Ctrl-C while kbdhost waits for its input ends it at once, as it ends any console program,
// with nothing written.
TEST(KbdhostFaults, CtrlCEndsTheRun) {
    Folder folder;
    Launch launch = LaunchOf(KBDHOST_BINARY, {}, folder.path());
    launch.measurePeak = false;
    launch.input = Launch::Input::Pipe;
    launch.inputText = kEscaped;
    faults::Running running(launch);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_EQ(::kill(running.pid(), SIGINT), 0);
    const Outcome outcome = running.Finish();
    EXPECT_EQ(outcome.signal, SIGINT);
    EXPECT_EQ(outcome.output, "");
    EXPECT_EQ(outcome.errors, "");
    EXPECT_TRUE(faults::Names(folder.path()).empty());
}

}  // namespace
