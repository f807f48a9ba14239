// The fault matrix of the DOS tools: each row runs the real swconv or texcopy binary in a fresh
// folder under one fault and states the whole outcome: what standard output holds, the exit
// code, and what every file of the folder holds afterwards. Every run must also be silent on
// standard error, where the sanitizers of a sanitized build report leaks and undefined
// behaviour, and must stay within a fixed amount of memory however long its lines are.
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

#include "models/models.h"
#include "runner.h"

namespace {

using faults::Folder;
using faults::Launch;
using faults::Outcome;

// How much more memory than a run on a one-line file any run may take: the tools hold one line
// of at most 255 characters and fixed buffers, so a long line or a large file must cost nothing.
constexpr long kMemoryAllowanceKilobytes = 16 * 1024;

constexpr std::size_t kHugeLine = std::size_t{100} << 20;    // 100 MiB
constexpr std::size_t kRandomBytes = std::size_t{16} << 20;  // 16 MiB

const std::string kMarker(models::kMarker);
// A small code page 866 text: "Привет", a marker, a long line, a lone LF, a last line without
// its line end.
const std::string kText = "\x8F\xE0\xA8\xA2\xA5\xE2\r\nab" + kMarker + "c\r\n" +
                          std::string(130, '\xA0') + "\r\nlone\nLF\r\nlast";

// What a folder entry must be after the run.
struct Entry {
    enum class Kind { File, Folder, Link, Sized } kind = Kind::File;
    std::string content;      // a file's bytes, or a link's target
    std::uintmax_t size = 0;  // a Sized file's size: a file too large to compare by content
};
using Entries = std::map<std::string, Entry>;

Entry File(std::string content) {
    return Entry{Entry::Kind::File, std::move(content)};
}
Entry Directory() {
    return Entry{Entry::Kind::Folder, ""};
}
Entry Link(std::string target) {
    return Entry{Entry::Kind::Link, std::move(target)};
}
Entry Sized(std::uintmax_t size) {
    return Entry{Entry::Kind::Sized, "", size};
}

// Makes the folder hold exactly the entries.
void Prepare(const Folder& folder, const Entries& entries) {
    for (const auto& [name, entry] : entries) {
        switch (entry.kind) {
            case Entry::Kind::File:
                faults::WriteFile(folder / name, entry.content);
                break;
            case Entry::Kind::Folder:
                std::filesystem::create_directory(folder / name);
                break;
            case Entry::Kind::Link:
                std::filesystem::create_symlink(entry.content, folder / name);
                break;
            case Entry::Kind::Sized:
                break;  // made by the row's own preparation
        }
    }
}

// Checks that the folder holds exactly the entries, nothing more.
void ExpectFolder(const std::filesystem::path& folder, const Entries& entries) {
    std::vector<std::string> expectedNames;
    for (const auto& [name, entry] : entries) {
        expectedNames.push_back(name);
        const std::filesystem::path path = folder / name;
        switch (entry.kind) {
            case Entry::Kind::File: {
                ASSERT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(path)))
                    << name;
                const std::string content = faults::ReadFile(path);
                EXPECT_EQ(content.size(), entry.content.size()) << name;
                EXPECT_TRUE(content == entry.content) << name << " holds other bytes";
                break;
            }
            case Entry::Kind::Folder:
                EXPECT_TRUE(std::filesystem::is_directory(std::filesystem::symlink_status(path)))
                    << name;
                break;
            case Entry::Kind::Sized:
                EXPECT_EQ(std::filesystem::file_size(path), entry.size) << name;
                break;
            case Entry::Kind::Link:
                ASSERT_TRUE(std::filesystem::is_symlink(path)) << name;
                EXPECT_EQ(std::filesystem::read_symlink(path).string(), entry.content) << name;
                break;
        }
    }
    EXPECT_EQ(faults::Names(folder), expectedNames);
}

// One fault and its outcome.
struct Row {
    Row(std::string fault, std::vector<std::string> arguments, Entries before, Entries after,
        std::string output, int exitCode)
        : fault(std::move(fault)),
          arguments(std::move(arguments)),
          before(std::move(before)),
          after(std::move(after)),
          output(std::move(output)),
          exitCode(exitCode) {}
    Row& From(Launch::Input source) {
        input = source;
        return *this;
    }
    Row& FileLimit(int limit) {
        openFileLimit = limit;
        return *this;
    }
    Row& Unprivileged(std::string folder) {
        readOnlyFolder = std::move(folder);
        return *this;
    }
    // The row cannot run in a sanitized build: the undefined-behaviour checker opens a pipe of its
    // own at the first check of each object's dynamic type and, finding no free descriptor,
    // reports every object as invalid.
    Row& NeedsFreeDescriptors() {
        unsanitizedOnly = true;
        return *this;
    }
    Row& WithoutOutput() {
        outputClosed = true;
        return *this;
    }

    std::string fault;
    std::vector<std::string> arguments;
    Entries before;      // the folder before the run
    Entries after;       // the folder after it
    std::string output;  // standard output, byte for byte
    int exitCode = 0;
    Launch::Input input = Launch::Input::Empty;
    int openFileLimit = 0;
    // A folder inside the run's folder, made read-only; the run starts there as nobody.
    std::string readOnlyFolder;
    bool outputClosed = false;
    bool unsanitizedOnly = false;
    // Makes what the entries cannot say, such as a sparse file of 100 MiB.
    std::function<void(const Folder&)> prepare = nullptr;
};

Launch LaunchOf(const std::string& program, std::vector<std::string> arguments,
                const std::filesystem::path& folder) {
    Launch launch;
    launch.program = program;
    launch.arguments = std::move(arguments);
    launch.folder = folder;
    return launch;
}

// The peak memory of the program on a one-line file, the base of every row's allowance.
long BaselineKilobytes(const std::string& program) {
    Folder folder;
    faults::WriteFile(folder / "IN.TXT", "a\r\n");
    Launch launch = LaunchOf(program, {"IN.TXT"}, folder.path());
    return faults::RunToEnd(launch).peakKilobytes;
}

void RunRows(const std::string& program, const std::vector<Row>& rows) {
    const long baseline = BaselineKilobytes(program);
    for (const Row& row : rows) {
        SCOPED_TRACE("fault: " + row.fault);
#ifdef FAULTS_SANITIZED
        if (row.unsanitizedOnly) {
            continue;
        }
#endif
        const bool unprivileged = !row.readOnlyFolder.empty();
        if (unprivileged && ::geteuid() == 0 && !faults::CanRunUnprivileged()) {
            ADD_FAILURE() << "running as root without setpriv: cannot drop the privileges";
            continue;
        }
        Folder folder;
        Prepare(folder, row.before);
        if (row.prepare) {
            row.prepare(folder);
        }
        std::filesystem::path runFolder = folder.path();
        if (!row.readOnlyFolder.empty()) {
            runFolder /= row.readOnlyFolder;
            ASSERT_EQ(::chmod(runFolder.c_str(), 0555), 0);
        }
        Launch launch = LaunchOf(program, row.arguments, runFolder);
        launch.input = row.input;
        launch.openFileLimit = row.openFileLimit;
        launch.unprivileged = unprivileged && ::geteuid() == 0;
        launch.outputClosed = row.outputClosed;
        const Outcome outcome = faults::RunToEnd(launch);
        EXPECT_EQ(outcome.signal, 0);
        EXPECT_EQ(outcome.exitCode, row.exitCode);
        EXPECT_EQ(outcome.output, row.output);
        EXPECT_EQ(outcome.errors, "");
        std::printf("%-45s peak %ld kB (one-line run %ld kB)\n", row.fault.c_str(),
                    outcome.peakKilobytes, baseline);
        EXPECT_GT(outcome.peakKilobytes, 0);
        EXPECT_LE(outcome.peakKilobytes, baseline + kMemoryAllowanceKilobytes);
        if (!row.readOnlyFolder.empty()) {
            ASSERT_EQ(::chmod(runFolder.c_str(), 0755), 0);
        }
        ExpectFolder(folder.path(), row.after);
    }
}

std::string Report(int number, const char* location) {
    char text[64];
    std::snprintf(text, sizeof text, "Runtime error %03d at %s.\r\n", number, location);
    return text;
}

// 16 MiB of bytes from a fixed seed: Ctrl-Z, CR and LF among them at their natural rate.
std::string RandomBytes() {
    std::mt19937_64 generator(20261222);
    std::string bytes(kRandomBytes, '\0');
    for (std::size_t i = 0; i < bytes.size(); i += 8) {
        const std::uint64_t word = generator();
        for (std::size_t j = 0; j < 8; ++j) {
            bytes[i + j] = static_cast<char>(word >> (8 * j));
        }
    }
    return bytes;
}

// The same bytes with every Ctrl-Z turned into a CR, so that the whole file is read.
std::string RandomTextWithoutEnd() {
    std::string bytes = RandomBytes();
    for (char& c : bytes) {
        if (c == models::kEndOfText) {
            c = models::kCarriageReturn;
        }
    }
    return bytes;
}

// Writes a file holding one line of 100 MiB (a head of letters and markers, then zero bytes,
// kept sparse on the disk), a CR LF and one more line. Gives the line's first characters.
std::string WriteHugeLine(const std::filesystem::path& path, std::size_t kept) {
    std::string head;
    while (head.size() < 4096) {
        head += "\x8F\xE0\xA8\xA2\xA5\xE2 " + kMarker + "x";
    }
    const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    EXPECT_GE(file, 0);
    const std::string tail = "\r\nnext\r\n";
    EXPECT_EQ(::pwrite(file, head.data(), head.size(), 0), static_cast<ssize_t>(head.size()));
    EXPECT_EQ(::pwrite(file, tail.data(), tail.size(), static_cast<off_t>(kHugeLine)),
              static_cast<ssize_t>(tail.size()));
    EXPECT_EQ(::close(file), 0);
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
    faults::Running running = faults::Start(launch);
    int writer = -1;
    if (openInputWriter) {
        writer = openInputWriter();
        ASSERT_GE(writer, 0);
        ASSERT_EQ(::write(writer, "line\r\n", 6), 6);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!std::filesystem::exists(folder / outputName) &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(std::filesystem::exists(folder / outputName)) << program;
    // The program is now waiting for more input that never comes before the break.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ASSERT_EQ(::kill(running.pid, SIGINT), 0);
    const Outcome outcome = faults::Finish(running);
    if (writer >= 0) {
        ::close(writer);
    }
    EXPECT_EQ(outcome.signal, 0);
    EXPECT_EQ(outcome.exitCode, 255);
    EXPECT_EQ(outcome.output, "");
    EXPECT_EQ(outcome.errors, "");
    // What was converted so far is still in the buffer: the file is there, with nothing in it.
    EXPECT_EQ(faults::ReadFile(folder / outputName), "");
}

// Opens the write end of the FIFO at path once the program has opened its read end.
int OpenFifoWriter(const std::filesystem::path& path) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (;;) {
        const int writer = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (writer >= 0 || errno != ENXIO || std::chrono::steady_clock::now() > deadline) {
            return writer;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

TEST(SwconvFaults, EachFaultHasItsExactOutcome) {
    const std::string converted = models::SwconvOutput(kText);
    const std::string random = RandomBytes();
    const std::string randomWhole = RandomTextWithoutEnd();
    std::vector<Row> rows = {
        Row{"none",
            {"IN.TXT"},
            {{"IN.TXT", File(kText)}},
            {{"IN.TXT", File(kText)}, {"INsw.TXT", File(converted)}},
            "",
            0},
        Row{"missing file", {"MISSING.TXT"}, {}, {}, Report(2, "0001:0060"), 2},
        Row{"missing folder", {"NOFOLDER/IN.TXT"}, {}, {}, Report(3, "0001:0060"), 3},
        Row{"a folder as the input",
            {"IN.TXT"},
            {{"IN.TXT", Directory()}},
            {{"IN.TXT", Directory()}},
            Report(5, "0001:0060"),
            5},
        Row{"a folder where the output goes",
            {"IN.TXT"},
            {{"IN.TXT", File(kText)}, {"INsw.TXT", Directory()}},
            {{"IN.TXT", File(kText)}, {"INsw.TXT", Directory()}},
            Report(5, "0001:0070"),
            5},
        Row{"a full disk",
            {"IN.TXT"},
            {{"IN.TXT", File(kText)}, {"INsw.TXT", Link("/dev/full")}},
            {{"IN.TXT", File(kText)}, {"INsw.TXT", Link("/dev/full")}},
            Report(101, "0001:00F0"),
            101},
        Row{"a full disk while converting",
            {"IN.TXT"},
            {{"IN.TXT", File(randomWhole)}, {"INsw.TXT", Link("/dev/full")}},
            {{"IN.TXT", File(randomWhole)}, {"INsw.TXT", Link("/dev/full")}},
            Report(101, "0001:00C0"),
            101},
        Row{"no free file handle (ulimit -n 4)",
            {"IN.TXT"},
            {{"IN.TXT", File(kText)}},
            {{"IN.TXT", File(kText)}},
            Report(4, "0001:0070"),
            4}
            .FileLimit(4)
            .NeedsFreeDescriptors(),
        Row{"an output folder without write permission",
            {"IN.TXT"},
            {{"ro", Directory()}, {"ro/IN.TXT", File(kText)}},
            {{"ro", Directory()}, {"ro/IN.TXT", File(kText)}},
            Report(5, "0001:0070"),
            5}
            .Unprivileged("ro"),
        Row{"standard input closed",
            {"IN.TXT"},
            {{"IN.TXT", File(kText)}},
            {{"IN.TXT", File(kText)}, {"INsw.TXT", File(converted)}},
            "",
            0}
            .From(Launch::Input::Closed),
        Row{"standard output closed",
            {"IN.TXT"},
            {{"IN.TXT", File(kText)}},
            {{"IN.TXT", File(kText)}, {"INsw.TXT", File(converted)}},
            "",
            0}
            .WithoutOutput(),
        Row{"16 MiB of random bytes",
            {"IN.TXT"},
            {{"IN.TXT", File(random)}},
            {{"IN.TXT", File(random)}, {"INsw.TXT", File(models::SwconvOutput(random))}},
            "",
            0},
        Row{"16 MiB of random bytes without a Ctrl-Z",
            {"IN.TXT"},
            {{"IN.TXT", File(randomWhole)}},
            {{"IN.TXT", File(randomWhole)}, {"INsw.TXT", File(models::SwconvOutput(randomWhole))}},
            "",
            0},
    };
    Row huge{"a single line of 100 MiB", {"IN.TXT"}, {}, {}, "", 0};
    huge.prepare = [](const Folder& folder) { WriteHugeLine(folder / "IN.TXT", 0); };
    std::string hugeHead;
    {
        Folder scratch;
        hugeHead = WriteHugeLine(scratch / "IN.TXT", 255);
    }
    huge.after = {{"IN.TXT", Sized(kHugeLine + 8)},
                  {"INsw.TXT", File(models::SwconvOutput(hugeHead + "\r\nnext\r\n"))}};
    rows.push_back(huge);
    RunRows(SWCONV_BINARY, rows);
}

TEST(SwconvFaults, CtrlCEndsTheRunWith255AndNoReport) {
    Folder folder;
    ASSERT_EQ(::mkfifo((folder / "IN.TXT").c_str(), 0644), 0);
    Launch launch = LaunchOf(SWCONV_BINARY, {"IN.TXT"}, folder.path());
    ExpectInterrupted(SWCONV_BINARY, launch, folder, "INsw.TXT",
                      [&] { return OpenFifoWriter(folder / "IN.TXT"); });
}

TEST(TexcopyFaults, EachFaultHasItsExactOutcome) {
    const std::string copied = models::TexcopyOutput(kText);
    const std::string random = RandomBytes();
    const std::string randomWhole = RandomTextWithoutEnd();
    const std::string old = "an earlier output\r\n";
    std::vector<Row> rows = {
        Row{"none",
            {"IN.TXT"},
            {{"IN.TXT", File(kText)}},
            {{"IN.TXT", File(kText)}, {"output.tex", File(copied)}},
            "",
            0},
        Row{"missing file",
            {"MISSING.TXT"},
            {{"output.tex", File(old)}},
            {{"output.tex", File(old)}},
            Report(2, "0000:0042"),
            2},
        Row{"missing folder",
            {"NOFOLDER/IN.TXT"},
            {{"output.tex", File(old)}},
            {{"output.tex", File(old)}},
            Report(3, "0000:0042"),
            3},
        Row{"a folder as the input",
            {"IN.TXT"},
            {{"IN.TXT", Directory()}},
            {{"IN.TXT", Directory()}},
            Report(5, "0000:0042"),
            5},
        Row{"a folder where the output goes",
            {"IN.TXT"},
            {{"IN.TXT", File(kText)}, {"output.tex", Directory()}},
            {{"IN.TXT", File(kText)}, {"output.tex", Directory()}},
            Report(5, "0000:0067"),
            5},
        Row{"a full disk",
            {"IN.TXT"},
            {{"IN.TXT", File(kText)}, {"output.tex", Link("/dev/full")}},
            {{"IN.TXT", File(kText)}, {"output.tex", Link("/dev/full")}},
            Report(101, "0000:0103"),
            101},
        Row{"a full disk while copying",
            {"IN.TXT"},
            {{"IN.TXT", File(randomWhole)}, {"output.tex", Link("/dev/full")}},
            {{"IN.TXT", File(randomWhole)}, {"output.tex", Link("/dev/full")}},
            Report(101, "0000:00D6"),
            101},
        Row{"no free file handle (ulimit -n 4)",
            {"IN.TXT"},
            {{"IN.TXT", File(kText)}},
            {{"IN.TXT", File(kText)}},
            Report(4, "0000:0067"),
            4}
            .FileLimit(4)
            .NeedsFreeDescriptors(),
        Row{"an output folder without write permission",
            {"IN.TXT"},
            {{"ro", Directory()}, {"ro/IN.TXT", File(kText)}},
            {{"ro", Directory()}, {"ro/IN.TXT", File(kText)}},
            Report(5, "0000:0067"),
            5}
            .Unprivileged("ro"),
        Row{"standard input closed, a file named",
            {"IN.TXT"},
            {{"IN.TXT", File(kText)}},
            {{"IN.TXT", File(kText)}, {"output.tex", File(copied)}},
            "",
            0}
            .From(Launch::Input::Closed),
        Row{"standard input closed and read",
            {},
            {{"output.tex", File(old)}},
            {{"output.tex", File(old)}},
            Report(162, "0000:0042"),
            162}
            .From(Launch::Input::Closed),
        Row{"standard input empty", {}, {}, {{"output.tex", File("")}}, "", 0},
        Row{"16 MiB of random bytes",
            {"IN.TXT"},
            {{"IN.TXT", File(random)}},
            {{"IN.TXT", File(random)}, {"output.tex", File(models::TexcopyOutput(random))}},
            "",
            0},
        Row{"16 MiB of random bytes without a Ctrl-Z",
            {"IN.TXT"},
            {{"IN.TXT", File(randomWhole)}},
            {{"IN.TXT", File(randomWhole)},
             {"output.tex", File(models::TexcopyOutput(randomWhole))}},
            "",
            0},
    };
    Row huge{"a single line of 100 MiB", {"IN.TXT"}, {}, {}, "", 0};
    huge.prepare = [](const Folder& folder) { WriteHugeLine(folder / "IN.TXT", 0); };
    std::string hugeHead;
    {
        Folder scratch;
        hugeHead = WriteHugeLine(scratch / "IN.TXT", 100);
    }
    huge.after = {{"IN.TXT", Sized(kHugeLine + 8)},
                  {"output.tex", File(models::TexcopyOutput(hugeHead + "\r\nnext\r\n"))}};
    rows.push_back(huge);
    RunRows(TEXCOPY_BINARY, rows);
}

TEST(TexcopyFaults, CtrlCEndsTheRunWith255AndNoReport) {
    Folder folder;
    Launch launch = LaunchOf(TEXCOPY_BINARY, {}, folder.path());
    launch.input = Launch::Input::Pipe;
    launch.inputText = "typed\r\n";
    ExpectInterrupted(TEXCOPY_BINARY, launch, folder, "output.tex");
}

}  // namespace
