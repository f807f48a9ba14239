// The fault matrix of the DOS tools: each row runs the real swconv or texcopy binary in a fresh
// folder under one fault and states the whole outcome: what standard output holds, the exit
// code, and what every file of the folder holds afterwards. Standard error must hold exactly the
// warnings of a complete run (lines cut, a UTF-8 input) or the one line of a failure, and nothing
// else, since the sanitizers of a sanitized build report leaks and undefined behaviour there;
// every run must stay within a fixed amount of memory however long its lines are.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <random>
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

// Runs two command-line converters as child processes and compares their whole visible outcome
// with one worked out beforehand. The expected files and warnings come from reference models
// applied to the same input text, while runtime reports and failure messages are spelled out by
// hand. Two tests build a table of rows and hand it to RunRows, which prepares a folder, runs the
// program and checks what is left; the other two share ExpectInterrupted, which breaks a waiting
// program. kMarker must stay above kText, since constants of one source file are initialised in
// the order of their definitions.
const std::string kMarker(models::kMarker);
// A small code page 866 text: "Привет", a marker, a long line, a lone LF, a last line without
// its line end.
const std::string kText = "\x8F\xE0\xA8\xA2\xA5\xE2\r\nab" + kMarker + "c\r\n" +
                          std::string(130, '\xA0') + "\r\nlone\nLF\r\nlast";

// A failure's line on standard error, with its CR LF.
std::string Line(const std::string& text) {
    // Expected texts are compared byte for byte, so a message spelled out without this line end
    // would fail its row.
    return text + "\r\n";
}

// A text of about 1 MiB, made of kText: its output outgrows a pipe's buffer many times over, so
// that a write is still to come after a reader of the first byte has gone.
std::string PipeFillingText() {
    std::string text;
    // The loop stops at the first size of 1 MiB or more, so the text may exceed it by less than
    // one round.
    while (text.size() < (std::size_t{1} << 20)) {
        // kText ends in "last" without a line end; the CR LF added here keeps that word from
        // running into the first line of the next copy.
        text += kText + "\r\n";
    }
    return text;
}

// Writes a file holding one line of 100 MiB (a head of letters and markers, then zero bytes,
// kept sparse on the disk), a CR LF and one more line. Gives the line's first characters.
std::string WriteHugeLine(const std::filesystem::path& path, std::size_t kept) {
    std::string head;
    // The head must be longer than the largest kept length asked for (255), so that the characters
    // given back come from the letters and markers and never reach the zero bytes behind them.
    while (head.size() < 4096) {
        head += "\x8F\xE0\xA8\xA2\xA5\xE2 " + kMarker + "x";
    }
    const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // EXPECT is used in this function because the ASSERT macros return without a value, which a
    // function giving a string cannot do.
    EXPECT_GE(file, 0);
    const std::string tail = "\r\nnext\r\n";
    EXPECT_EQ(::pwrite(file, head.data(), head.size(), 0), static_cast<ssize_t>(head.size()));
    // Writing at offset kHugeLine leaves a hole after the head that reads as zero bytes. The first
    // line is therefore exactly 104857600 bytes long, and the 8 bytes of the tail ("\r\n", "next",
    // "\r\n") bring the file to kHugeLine + 8, the size the rows expect afterwards.
    EXPECT_EQ(::pwrite(file, tail.data(), tail.size(), static_cast<off_t>(kHugeLine)),
              static_cast<ssize_t>(tail.size()));
    // Closing is checked as well, since a file system may report a failed write as late as this.
    EXPECT_EQ(::close(file), 0);
    // Gives the part of the line that a program keeping so many characters would still see; a
    // caller that wants nothing but the file passes 0.
    return head.substr(0, kept);
}

// Starts program in a fresh folder, waits until the output file exists, interrupts it with
// SIGINT, and checks the outcome: exit code 255, no report, the output file still there.
// openInputWriter, when given, is called once the program runs and gives the write end of its
// input, which stays open until the break.
void ExpectInterrupted(const std::string& program, Launch launch, const Folder& folder,
                       const std::string& outputName,
                       const std::function<int()>& openInputWriter = nullptr) {
    launch.measurePeak = false;  // the break goes to the program itself
    faults::Running running(launch);
    int writer = -1;
    // The writer can be opened only after the start: a write end opened without waiting fails with
    // ENXIO as long as no one has the FIFO open for reading. The program in turn waits in its own
    // open until a writer comes.
    if (openInputWriter) {
        writer = openInputWriter();
        ASSERT_GE(writer, 0);
        ASSERT_EQ(::write(writer, "line\r\n", 6), 6);
    }
    // The output file is the sign that the program has opened its input and gone on to its output,
    // so the break cannot come too early. The steady clock keeps the limit of 30 seconds
    // independent of changes to the system time.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!std::filesystem::exists(folder / outputName) &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(std::filesystem::exists(folder / outputName)) << program;
    // The program is now waiting for more input that never comes before the break.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // By now the pause has given the program time to take in the first line and to block on the
    // next read.
    ASSERT_EQ(::kill(running.pid(), SIGINT), 0);
    // Finish comes before the writer is closed. Were the write end closed first, the program would
    // meet the end of its input and could finish normally instead of being ended by the break.
    const Outcome outcome = running.Finish();
    // Without an openInputWriter the value is still -1 and there is nothing to close.
    if (writer >= 0) {
        ::close(writer);
    }
    // Signal 0 together with exit code 255 means that the program caught SIGINT and ended by
    // itself; a program killed by the break would show SIGINT here and no exit code of its own.
    EXPECT_EQ(outcome.signal, 0);
    EXPECT_EQ(outcome.exitCode, 255);
    EXPECT_EQ(outcome.output, "");
    EXPECT_EQ(outcome.errors, "");
    // What was converted so far is still in the buffer: the file is there, with nothing in it.
    EXPECT_EQ(faults::ReadFile(folder / outputName), "");
}

// An error number appears three times in a failing row: in the report, as the exit code and in the
// message on standard error. Report pads it to three digits, so Report(2, "0001:0060") is "Runtime
// error 002 at 0001:0060." with a CR LF. The location tells which step failed: 0060 for opening
// the input, 0070 for creating the output, 0090 for reading.
TEST(SwconvFaults, EachFaultHasItsExactOutcome) {
    const std::string converted = models::SwconvOutput(kText);
    const std::string warnings = models::SwconvWarnings(kText);
    const std::string filling = PipeFillingText();
    // The fixed seed makes this the same text on every run, and the same bytes that randomWhole
    // starts from. It holds Ctrl-Z bytes, which end the text early; randomWhole has none, so it
    // drives the program through the full 16 MiB.
    const std::string random = RandomBytes();
    const std::string randomWhole = RandomTextWithoutEnd();
    // The two rows on /dev/full differ in when the error shows. The small text fits in the buffer
    // and fails at 0001:00F0, when the rest is written at the end; the 16 MiB text overflows it
    // and fails at 0001:00C0, in the middle of the work. With a limit of 4 the descriptors 0 to 3
    // are allowed: the standard streams take three, the input the fourth, and creating the output
    // fails. /proc/self/mem opens but cannot be read at its start, so an empty output file is
    // already there.
    std::vector<Row> rows = {
        Row{"none",
            {"IN.TXT"},
            {{"IN.TXT", File(kText)}},
            {{"IN.TXT", File(kText)}, {"INsw.TXT", File(converted)}},
            "",
            0}
            .Errors(warnings),
        Row{"missing file", {"MISSING.TXT"}, {}, {}, Report(2, "0001:0060"), 2}.Errors(
            Line("swconv: cannot open \"MISSING.TXT\": no such file (error 2)")),
        Row{"missing folder", {"NOFOLDER/IN.TXT"}, {}, {}, Report(3, "0001:0060"), 3}.Errors(
            Line("swconv: cannot open \"NOFOLDER/IN.TXT\": no such folder (error 3)")),
        Row{"a folder as the input",
            {"IN.TXT"},
            {{"IN.TXT", Directory()}},
            {{"IN.TXT", Directory()}},
            Report(5, "0001:0060"),
            5}
            .Errors(Line("swconv: cannot open \"IN.TXT\": access denied (error 5)")),
        Row{"a folder where the output goes",
            {"IN.TXT"},
            {{"IN.TXT", File(kText)}, {"INsw.TXT", Directory()}},
            {{"IN.TXT", File(kText)}, {"INsw.TXT", Directory()}},
            Report(5, "0001:0070"),
            5}
            .Errors(Line("swconv: cannot create \"INsw.TXT\": access denied (error 5)")),
        Row{"a full disk",
            {"IN.TXT"},
            {{"IN.TXT", File(kText)}, {"INsw.TXT", Link("/dev/full")}},
            {{"IN.TXT", File(kText)}, {"INsw.TXT", Link("/dev/full")}},
            Report(101, "0001:00F0"),
            101}
            .Errors(Line("swconv: cannot write \"INsw.TXT\": the disk is full (error 101)")),
        Row{"a full disk while converting",
            {"IN.TXT"},
            {{"IN.TXT", File(randomWhole)}, {"INsw.TXT", Link("/dev/full")}},
            {{"IN.TXT", File(randomWhole)}, {"INsw.TXT", Link("/dev/full")}},
            Report(101, "0001:00C0"),
            101}
            .Errors(Line("swconv: cannot write \"INsw.TXT\": the disk is full (error 101)")),
        Row{"no free file handle (ulimit -n 4)",
            {"IN.TXT"},
            {{"IN.TXT", File(kText)}},
            {{"IN.TXT", File(kText)}},
            Report(4, "0001:0070"),
            4}
            .Errors(Line("swconv: cannot create \"INsw.TXT\": too many open files (error 4)"))
            .FileLimit(4)
            .NeedsFreeDescriptors(),
        Row{"an output folder without write permission",
            {"IN.TXT"},
            {{"ro", Directory()}, {"ro/IN.TXT", File(kText)}},
            {{"ro", Directory()}, {"ro/IN.TXT", File(kText)}},
            Report(5, "0001:0070"),
            5}
            .Errors(Line("swconv: cannot create \"INsw.TXT\": access denied (error 5)"))
            .Unprivileged("ro"),
        Row{"standard input closed",
            {"IN.TXT"},
            {{"IN.TXT", File(kText)}},
            {{"IN.TXT", File(kText)}, {"INsw.TXT", File(converted)}},
            "",
            0}
            .From(Launch::Input::Closed)
            .Errors(warnings),
        Row{"standard output closed",
            {"IN.TXT"},
            {{"IN.TXT", File(kText)}},
            {{"IN.TXT", File(kText)}, {"INsw.TXT", File(converted)}},
            "",
            0}
            .WithoutOutput()
            .Errors(warnings),
        Row{"a read error",
            {"IN.TXT"},
            {{"IN.TXT", Link("/proc/self/mem")}},
            {{"IN.TXT", Link("/proc/self/mem")}, {"INsw.TXT", File("")}},
            Report(162, "0001:0090"),
            162}
            .Errors(Line("swconv: cannot read \"IN.TXT\": general failure (error 162)")),
        Row{"a read error, standard input and output closed",
            {"IN.TXT"},
            {{"IN.TXT", Link("/proc/self/mem")}},
            {{"IN.TXT", Link("/proc/self/mem")}, {"INsw.TXT", File("")}},
            "",
            162}
            .WithoutStandardStreams()
            .Errors(Line("swconv: cannot read \"IN.TXT\": general failure (error 162)")),
        Row{"a FIFO as the output whose reader leaves after one byte",
            {"IN.TXT"},
            {{"IN.TXT", File(filling)}, {"INsw.TXT", Fifo()}},
            {{"IN.TXT", File(filling)}, {"INsw.TXT", Fifo()}},
            Report(109, "0001:00C0"),
            109}
            .Errors(Line(
                "swconv: cannot write \"INsw.TXT\": the reader of the pipe has gone (error 109)"))
            .ReaderLeavesAfterOneByte("INsw.TXT"),
        Row{"standard output a closed pipe",
            {"IN.TXT"},
            {{"IN.TXT", File(kText)}},
            {{"IN.TXT", File(kText)}, {"INsw.TXT", File(converted)}},
            "",
            0}
            .OutputToClosedPipe()
            .Errors(warnings),
        // The report is lost with standard output, but the exit code still tells the error.
        Row{"standard output a closed pipe, the input missing", {"MISSING.TXT"}, {}, {}, "", 2}
            .Errors(Line("swconv: cannot open \"MISSING.TXT\": no such file (error 2)"))
            .OutputToClosedPipe(),
        Row{"16 MiB of random bytes",
            {"IN.TXT"},
            {{"IN.TXT", File(random)}},
            {{"IN.TXT", File(random)}, {"INsw.TXT", File(models::SwconvOutput(random))}},
            "",
            0}
            .Errors(models::SwconvWarnings(random)),
        Row{"16 MiB of random bytes without a Ctrl-Z",
            {"IN.TXT"},
            {{"IN.TXT", File(randomWhole)}},
            {{"IN.TXT", File(randomWhole)}, {"INsw.TXT", File(models::SwconvOutput(randomWhole))}},
            "",
            0}
            .Errors(models::SwconvWarnings(randomWhole)),
    };
    // This row stands apart because its input is no entry: before stays empty, and prepare writes
    // the file once RunRows has made the folder.
    Row huge{"a single line of 100 MiB", {"IN.TXT"}, {}, {}, "", 0};
    huge.prepare = [](const Folder& folder) { WriteHugeLine(folder / "IN.TXT", 0); };
    std::string hugeHead;
    {
        // The head is the same whenever it is written, so a second file in a scratch folder yields
        // the characters that the row's own file will start with. swconv keeps 255 of them.
        Folder scratch;
        hugeHead = WriteHugeLine(scratch / "IN.TXT", 255);
    }
    // The input is checked by its size alone, 104857608 bytes. The output must equal that of a
    // short text whose first line was already cut at 255 characters, so the zero bytes must leave
    // no trace.
    huge.after = {{"IN.TXT", Sized(kHugeLine + 8)},
                  {"INsw.TXT", File(models::SwconvOutput(hugeHead + "\r\nnext\r\n"))}};
    // The warning is stated directly, one line cut at 255, because the shortened text given to the
    // model no longer has the line that was cut.
    huge.Errors(models::WarningText("swconv", 1, 255, false, false));
    // The vector takes a copy, so the row has to be complete before this point.
    rows.push_back(huge);
    // The three-byte file gives the memory baseline. A row may use 16384 kB more than that, so a
    // program that held the line of 100 MiB (102400 kB) in memory would fail.
    RunRows(SWCONV_BINARY, {{"IN.TXT"}, {{"IN.TXT", File("a\r\n")}}}, rows);
}

// A FIFO serves as the named input because it can be held open without data, which a regular file
// cannot: reading one would reach its end at once.
TEST(SwconvFaults, CtrlCEndsTheRunWith255AndNoReport) {
    Folder folder;
    ASSERT_EQ(::mkfifo((folder / "IN.TXT").c_str(), 0644), 0);
    Launch launch = LaunchOf(SWCONV_BINARY, {"IN.TXT"}, folder.path());
    ExpectInterrupted(SWCONV_BINARY, launch, folder, "INsw.TXT",
                      [&] { return OpenFifoWriter(folder / "IN.TXT"); });
}

// Unlike swconv, texcopy writes to one fixed name, output.tex, and reads standard input when no
// file is named, which adds rows for a closed and an empty standard input.
TEST(TexcopyFaults, EachFaultHasItsExactOutcome) {
    const std::string copied = models::TexcopyOutput(kText);
    const std::string warnings = models::TexcopyWarnings(kText);
    const std::string filling = PipeFillingText();
    const std::string random = RandomBytes();
    const std::string randomWhole = RandomTextWithoutEnd();
    // Stands in output.tex before runs whose input cannot be opened. Those rows expect it back
    // unchanged, which holds only as long as the input is opened before the output is created and
    // emptied.
    const std::string old = "an earlier output\r\n";
    // As with swconv, the location separates a full disk found at the end (0000:0103, small text)
    // from one found while copying (0000:00D6, 16 MiB). The reader leaving the FIFO also gives
    // 00D6, since the text of about 1 MiB cannot wait in the buffers. In the row without write
    // permission the run starts inside "ro", so its plain IN.TXT means ro/IN.TXT; "ro" sorts
    // before "ro/IN.TXT" in the map, so the folder is made before its file.
    std::vector<Row> rows = {
        Row{"none",
            {"IN.TXT"},
            {{"IN.TXT", File(kText)}},
            {{"IN.TXT", File(kText)}, {"output.tex", File(copied)}},
            "",
            0}
            .Errors(warnings),
        Row{"missing file",
            {"MISSING.TXT"},
            {{"output.tex", File(old)}},
            {{"output.tex", File(old)}},
            Report(2, "0000:0042"),
            2}
            .Errors(Line("texcopy: cannot open \"MISSING.TXT\": no such file (error 2)")),
        Row{"missing folder",
            {"NOFOLDER/IN.TXT"},
            {{"output.tex", File(old)}},
            {{"output.tex", File(old)}},
            Report(3, "0000:0042"),
            3}
            .Errors(Line("texcopy: cannot open \"NOFOLDER/IN.TXT\": no such folder (error 3)")),
        Row{"a folder as the input",
            {"IN.TXT"},
            {{"IN.TXT", Directory()}},
            {{"IN.TXT", Directory()}},
            Report(5, "0000:0042"),
            5}
            .Errors(Line("texcopy: cannot open \"IN.TXT\": access denied (error 5)")),
        Row{"a folder where the output goes",
            {"IN.TXT"},
            {{"IN.TXT", File(kText)}, {"output.tex", Directory()}},
            {{"IN.TXT", File(kText)}, {"output.tex", Directory()}},
            Report(5, "0000:0067"),
            5}
            .Errors(Line("texcopy: cannot create \"output.tex\": access denied (error 5)")),
        Row{"a full disk",
            {"IN.TXT"},
            {{"IN.TXT", File(kText)}, {"output.tex", Link("/dev/full")}},
            {{"IN.TXT", File(kText)}, {"output.tex", Link("/dev/full")}},
            Report(101, "0000:0103"),
            101}
            .Errors(Line("texcopy: cannot write \"output.tex\": the disk is full (error 101)")),
        Row{"a full disk while copying",
            {"IN.TXT"},
            {{"IN.TXT", File(randomWhole)}, {"output.tex", Link("/dev/full")}},
            {{"IN.TXT", File(randomWhole)}, {"output.tex", Link("/dev/full")}},
            Report(101, "0000:00D6"),
            101}
            .Errors(Line("texcopy: cannot write \"output.tex\": the disk is full (error 101)")),
        Row{"no free file handle (ulimit -n 4)",
            {"IN.TXT"},
            {{"IN.TXT", File(kText)}},
            {{"IN.TXT", File(kText)}},
            Report(4, "0000:0067"),
            4}
            .Errors(Line("texcopy: cannot create \"output.tex\": too many open files (error 4)"))
            .FileLimit(4)
            .NeedsFreeDescriptors(),
        Row{"an output folder without write permission",
            {"IN.TXT"},
            {{"ro", Directory()}, {"ro/IN.TXT", File(kText)}},
            {{"ro", Directory()}, {"ro/IN.TXT", File(kText)}},
            Report(5, "0000:0067"),
            5}
            .Errors(Line("texcopy: cannot create \"output.tex\": access denied (error 5)"))
            .Unprivileged("ro"),
        Row{"standard input closed, a file named",
            {"IN.TXT"},
            {{"IN.TXT", File(kText)}},
            {{"IN.TXT", File(kText)}, {"output.tex", File(copied)}},
            "",
            0}
            .From(Launch::Input::Closed)
            .Errors(warnings),
        Row{"standard input closed and read",
            {},
            {{"output.tex", File(old)}},
            {{"output.tex", File(old)}},
            Report(162, "0000:0042"),
            162}
            .Errors(Line("texcopy: cannot open standard input: general failure (error 162)"))
            .From(Launch::Input::Closed),
        Row{"standard input empty", {}, {}, {{"output.tex", File("")}}, "", 0},
        Row{"a read error",
            {"IN.TXT"},
            {{"IN.TXT", Link("/proc/self/mem")}},
            {{"IN.TXT", Link("/proc/self/mem")}, {"output.tex", File("")}},
            Report(162, "0000:0089"),
            162}
            .Errors(Line("texcopy: cannot read \"IN.TXT\": general failure (error 162)")),
        Row{"a read error, standard input and output closed",
            {"IN.TXT"},
            {{"IN.TXT", Link("/proc/self/mem")}},
            {{"IN.TXT", Link("/proc/self/mem")}, {"output.tex", File("")}},
            "",
            162}
            .WithoutStandardStreams()
            .Errors(Line("texcopy: cannot read \"IN.TXT\": general failure (error 162)")),
        Row{"a FIFO as the output whose reader leaves after one byte",
            {"IN.TXT"},
            {{"IN.TXT", File(filling)}, {"output.tex", Fifo()}},
            {{"IN.TXT", File(filling)}, {"output.tex", Fifo()}},
            Report(109, "0000:00D6"),
            109}
            .Errors(Line("texcopy: cannot write \"output.tex\": the reader of the pipe has gone "
                         "(error 109)"))
            .ReaderLeavesAfterOneByte("output.tex"),
        Row{"standard output a closed pipe",
            {"IN.TXT"},
            {{"IN.TXT", File(kText)}},
            {{"IN.TXT", File(kText)}, {"output.tex", File(copied)}},
            "",
            0}
            .OutputToClosedPipe()
            .Errors(warnings),
        // The report is lost with standard output, but the exit code still tells the error.
        Row{"standard output a closed pipe, the input missing",
            {"MISSING.TXT"},
            {{"output.tex", File(old)}},
            {{"output.tex", File(old)}},
            "",
            2}
            .Errors(Line("texcopy: cannot open \"MISSING.TXT\": no such file (error 2)"))
            .OutputToClosedPipe(),
        Row{"16 MiB of random bytes",
            {"IN.TXT"},
            {{"IN.TXT", File(random)}},
            {{"IN.TXT", File(random)}, {"output.tex", File(models::TexcopyOutput(random))}},
            "",
            0}
            .Errors(models::TexcopyWarnings(random)),
        Row{"16 MiB of random bytes without a Ctrl-Z",
            {"IN.TXT"},
            {{"IN.TXT", File(randomWhole)}},
            {{"IN.TXT", File(randomWhole)},
             {"output.tex", File(models::TexcopyOutput(randomWhole))}},
            "",
            0}
            .Errors(models::TexcopyWarnings(randomWhole)),
    };
    Row huge{"a single line of 100 MiB", {"IN.TXT"}, {}, {}, "", 0};
    huge.prepare = [](const Folder& folder) { WriteHugeLine(folder / "IN.TXT", 0); };
    std::string hugeHead;
    {
        Folder scratch;
        // texcopy cuts at 100 characters, so the model's text and the warning below both use 100;
        // the three must change together.
        hugeHead = WriteHugeLine(scratch / "IN.TXT", 100);
    }
    huge.after = {{"IN.TXT", Sized(kHugeLine + 8)},
                  {"output.tex", File(models::TexcopyOutput(hugeHead + "\r\nnext\r\n"))}};
    huge.Errors(models::WarningText("texcopy", 1, 100, false, false));
    rows.push_back(huge);
    // FIFO and random rows share the allowance of the huge line, as none of them asks for more
    // with MayUse.
    RunRows(TEXCOPY_BINARY, {{"IN.TXT"}, {{"IN.TXT", File("a\r\n")}}}, rows);
}

// No argument is given, so the program reads its standard input. The pipe takes the place of the
// FIFO in the swconv test, and ExpectInterrupted needs no openInputWriter.
TEST(TexcopyFaults, CtrlCEndsTheRunWith255AndNoReport) {
    Folder folder;
    Launch launch = LaunchOf(TEXCOPY_BINARY, {}, folder.path());
    launch.input = Launch::Input::Pipe;
    launch.inputText = "typed\r\n";
    ExpectInterrupted(TEXCOPY_BINARY, launch, folder, "output.tex");
}

}  // namespace
