// The DOS layer: command tail, error numbers, the failure report, the screens.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <set>
#include <string>
#include <vector>

#include "dos/dos.h"
#include "dos/memory.h"
#include "dos/posix.h"
#include "support/program_runner.h"

namespace dos {
namespace {

// firstArgument gives the first argument unchanged, spaces and high bytes included. onlyArgument
// gives the same text when it stands alone and an empty one when a second follows: "a b.txt" with
// "c" after it gives "a b.txt" and "".
TEST(CommandLine, TakesTheFirstArgumentWhole) {
    struct Case {
        std::vector<const char*> arguments;  // after the program's name
        std::string first;
        std::string only;
    };
    const Case cases[] = {
        {{}, "", ""},
        {{"a b.txt"}, "a b.txt", "a b.txt"},
        {{" lead and trail "}, " lead and trail ", " lead and trail "},
        {{"a b.txt", "c"}, "a b.txt", ""},
        {{"\xD0\x94\xD0\x9E\xD0\x9A.txt"},
         "\xD0\x94\xD0\x9E\xD0\x9A.txt",
         "\xD0\x94\xD0\x9E\xD0\x9A.txt"},
        {{"", "second"}, "", ""},
    };
    for (const Case& c : cases) {
        // Built as main receives it, with the program's name at index 0, so the case without
        // arguments passes a count of 1. The vector has no closing null pointer: the count is the
        // bound.
        std::vector<char*> argv{const_cast<char*>("program")};
        for (const char* argument : c.arguments) {
            argv.push_back(const_cast<char*>(argument));
        }
        const CommandLine commandLine(static_cast<int>(argv.size()), argv.data());
        EXPECT_EQ(commandLine.firstArgument(), c.first) << c.first;
        EXPECT_EQ(commandLine.onlyArgument(), c.only) << c.first;
    }
}

// Bytes up to 0x20 separate, and the first run of higher bytes is the argument. The comparison has
// to be unsigned: 0xE0 is negative as a signed char and would end the argument of the last case
// too early.
TEST(FirstArgument, IsFirstRunAboveSpace) {
    struct Case {
        std::string tail;
        std::string first;
    };
    // In the last case the literal is split after \x1f because the A that follows is a hex digit
    // too and would be read into the same escape.
    const Case cases[] = {
        {"", ""},
        {"   ", ""},
        {"TEXT.TXT", "TEXT.TXT"},
        {"  TEXT.TXT  OTHER", "TEXT.TXT"},
        {"a b.txt", "a"},     // no quoting
        {"'a b.txt'", "'a"},  // quotes are ordinary characters
        {"\"x y\"", "\"x"},
        {"\tTAB.TXT\tX", "TAB.TXT"},  // tabs separate
        {std::string("\x01\x1f"
                     "A\x7f\xe0 B",
                     8),
         "A\x7f\xe0"},  // above 0x20 means above
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FirstArgument(c.tail), c.first) << "tail [" << c.tail << "]";
    }
}

// The number is padded to three decimal digits and each half of the location to four hex digits,
// so 2 at {0, 0x1a3} becomes 002 at 0000:01A3. The line end is part of the text.
TEST(RuntimeError, ReportHasThreeDigitsAndUppercaseLocation) {
    EXPECT_EQ(FormatRuntimeError(2, {0x0000, 0x01a3}), "Runtime error 002 at 0000:01A3.\r\n");
    EXPECT_EQ(FormatRuntimeError(101, {0xBEEF, 0x0010}), "Runtime error 101 at BEEF:0010.\r\n");
    EXPECT_EQ(FormatRuntimeError(255, {0xFFFF, 0xFFFF}), "Runtime error 255 at FFFF:FFFF.\r\n");
}

// The report is the formatted line on standard output, and the number in the status, here 5, comes
// back to the caller.
TEST(RuntimeError, ReportGoesToStandardOutputAndGivesTheNumber) {
    MemoryDos memory;
    EXPECT_EQ(ReportRuntimeError(memory.dos, Status{5}, {0x0012, 0x0034}), 5);
    EXPECT_EQ(memory.output.text, "Runtime error 005 at 0012:0034.\r\n");
}

// Each number a DOS tool meets has its words, the same on every system; any other is its number.
TEST(FailureLine, NamesTheProgramWhatFailedAndWhy) {
    // The line is put together from the site's verb, its target and the number. With 5, "create"
    // and kOutput it reads: cannot create "out.tex": access denied (error 5), and the input's name
    // "x" does not show. Numbers 6, 87 and 255 have no words, so their lines end in the bare
    // number without brackets.
    struct Case {
        int number;
        Site site;
        std::string input;  // the input's name; empty: standard input
        std::string line;
    };
    const Location at{0x0001, 0x0002};
    const Case cases[] = {
        {2,
         {at, "open", Target::kInput},
         "nosuch.txt",
         "prog: cannot open \"nosuch.txt\": no such file (error 2)"},
        {3,
         {at, "open", Target::kInput},
         "a b/c.txt",
         "prog: cannot open \"a b/c.txt\": no such folder (error 3)"},
        {4,
         {at, "open", Target::kInput},
         "x",
         "prog: cannot open \"x\": too many open files (error 4)"},
        {5,
         {at, "create", Target::kOutput},
         "x",
         "prog: cannot create \"out.tex\": access denied (error 5)"},
        {101,
         {at, "write", Target::kOutput},
         "x",
         "prog: cannot write \"out.tex\": the disk is full (error 101)"},
        {109,
         {at, "write", Target::kStandardOutput},
         "x",
         "prog: cannot write standard output: the reader of the pipe has gone (error 109)"},
        {123,
         {at, "open", Target::kInput},
         "a?",
         "prog: cannot open \"a?\": invalid name (error 123)"},
        {150,
         {at, "close", Target::kOutput},
         "x",
         "prog: cannot close \"out.tex\": write-protected (error 150)"},
        {152,
         {at, "read", Target::kInput},
         "",
         "prog: cannot read standard input: drive not ready (error 152)"},
        {162,
         {at, "draw on", Target::kScreen},
         "x",
         "prog: cannot draw on the screen: general failure (error 162)"},
        {6, {at, "read", Target::kInput}, "", "prog: cannot read standard input: error 6"},
        {87, {at, "read", Target::kInput}, "x", "prog: cannot read \"x\": error 87"},
        {255, {at, "read", Target::kInput}, "x", "prog: cannot read \"x\": error 255"},
    };
    // Report writes to both outputs: the runtime error with its location to standard output, the
    // line in words to the errors. A new MemoryDos for each case keeps the texts of earlier cases
    // out of the comparison.
    for (const Case& c : cases) {
        MemoryDos memory;
        Failures failures(memory.dos, "prog");
        // Both names are given before Report, which picks by the site's target. An empty input
        // name turns the target into "standard input", without quotes.
        failures.NameInput(c.input);
        failures.NameOutput("out.tex");
        EXPECT_EQ(failures.Report(Status{c.number}, c.site), c.number) << c.line;
        EXPECT_EQ(memory.output.text, FormatRuntimeError(c.number, at)) << c.line;
        EXPECT_EQ(memory.errors.text, c.line + "\r\n");
    }
}

// folderExists tells the two meanings of ENOENT apart: a missing file in an existing folder is 2,
// a missing folder is 3. EFBIG without a folder still gives 162, so the flag must not turn other
// errors into 3.
TEST(ErrorMapping, ErrnoToDosNumber) {
    struct Case {
        int error;
        bool folderExists;
        int number;
    };
    const Case cases[] = {
        {ENOENT, true, 2},  {ENOENT, false, 3},  {ENOTDIR, true, 3},  {ENAMETOOLONG, true, 3},
        {EMFILE, true, 4},  {ENFILE, true, 4},   {EACCES, true, 5},   {EPERM, true, 5},
        {EISDIR, true, 5},  {ETXTBSY, true, 5},  {ENOSPC, true, 101}, {EDQUOT, true, 101},
        {EROFS, true, 150}, {ENXIO, true, 152},  {ENODEV, true, 152}, {ENOMEDIUM, true, 152},
        {EIO, true, 162},   {EINVAL, true, 162}, {EBADF, true, 162},  {EFBIG, false, 162},
        {EPIPE, true, 109},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DosErrorFromErrno(c.error, c.folderExists), c.number)
            << "errno " << c.error << " folder " << c.folderExists;
    }
}

// The real file system, in a fresh folder: the numbers the tools report for each way a name
// can fail.
class PosixFiles : public ::testing::Test {
  protected:
    // The tests rely on these two entries: file.txt with its 7 bytes and the empty folder sub. The
    // names "missing.txt" and "nodir" must stay uncreated, since tests use them for what is not
    // there.
    void SetUp() override {
        support::WriteFile(folder / "file.txt", "content");
        std::filesystem::create_directory(folder / "sub");
    }
    // The name must be relative: joining an absolute path to a folder drops the folder, and the
    // test would then work outside the temporary one.
    std::string Name(const std::string& name) const { return (folder / name).string(); }

    support::TemporaryFolder folder;
    PosixFileSystem files;
};

// The system reports ENOENT for a missing file and for a missing folder alike, so 2 and 3 depend
// on whether the folder is there. Opening a folder for reading succeeds on Linux, so the 5 for
// "sub" takes more than the error of a plain open.
TEST_F(PosixFiles, OpenReadFailuresGiveDosNumbers) {
    struct Case {
        std::string name;
        int number;
    };
    const Case cases[] = {
        {"missing.txt", 2},  // folder exists
        {"sub/missing.txt", 2},
        {"nodir/missing.txt", 3},     // folder missing
        {"file.txt/x.txt", 3},        // a file used as a folder
        {"sub", 5},                   // a folder is no file
        {std::string(5000, 'n'), 3},  // name too long
    };
    for (const Case& c : cases) {
        Handle handle = -1;
        // The message shows at most 40 characters of the name, or a failure of the last case would
        // print 5000.
        EXPECT_EQ(files.OpenRead(Name(c.name), handle).error, c.number) << c.name.substr(0, 40);
    }
}

// A folder in the file's place is access denied, 5. A missing folder and a file used as a folder
// both give 3, as they do when opening for reading.
TEST_F(PosixFiles, CreateFailuresGiveDosNumbers) {
    Handle handle = -1;
    EXPECT_EQ(files.Create(Name("sub"), handle).error, 5);
    EXPECT_EQ(files.Create(Name("nodir/out.txt"), handle).error, 3);
    EXPECT_EQ(files.Create(Name("file.txt/out.txt"), handle).error, 3);
}

// The Linux device /dev/full can be opened for writing but fails each write with ENOSPC, which
// maps to 101. Create therefore has to accept a name that exists and is no regular file. The
// handle stays open after the failed write and is still closed by the test.
TEST_F(PosixFiles, WriteToFullDiskIs101) {
    Handle handle = -1;
    ASSERT_TRUE(files.Create("/dev/full", handle).ok());
    EXPECT_EQ(files.Write(handle, std::span<const char>("abc", 3)).error, 101);
    EXPECT_TRUE(files.Close(handle).ok());
}

TEST_F(PosixFiles, CreateEmptiesAndReadOpensReadOnly) {
    Handle handle = -1;
    ASSERT_TRUE(files.OpenRead(Name("file.txt"), handle).ok());
    // Read access only: writing through the handle fails.
    EXPECT_NE(files.Write(handle, std::span<const char>("x", 1)).error, 0);
    char buffer[16];
    std::size_t count = 0;
    // The refused write has changed neither the file nor the reading position, so the first read
    // gives the content from its start. count says how much of the 16-byte buffer was filled, here
    // 7 bytes.
    ASSERT_TRUE(files.Read(handle, buffer, count).ok());
    EXPECT_EQ(std::string(buffer, count), "content");
    ASSERT_TRUE(files.Close(handle).ok());

    // Nothing is written between Create and Close, so the empty file read back below shows that
    // Create itself cut the 7 bytes off.
    ASSERT_TRUE(files.Create(Name("file.txt"), handle).ok());
    ASSERT_TRUE(files.Close(handle).ok());
    EXPECT_EQ(support::ReadFile(folder / "file.txt"), "");
    EXPECT_EQ(files.Close(handle).error, 162);  // closed already
}

// The same file means the same object on the disk, whatever the path: a symbolic link, a hard link
// and a detour through a folder all match the open handle. other.txt has equal content and does
// not match, and a missing name gives false instead of an error.
TEST_F(PosixFiles, SameFileByIdentity) {
    std::filesystem::create_symlink(folder / "file.txt", folder / "link.txt");
    std::filesystem::create_hard_link(folder / "file.txt", folder / "hard.txt");
    support::WriteFile(folder / "other.txt", "content");
    Handle handle = -1;
    ASSERT_TRUE(files.OpenRead(Name("file.txt"), handle).ok());
    EXPECT_TRUE(files.IsSameFile(handle, Name("file.txt")));
    // This path is resolved through the folder sub, which therefore has to exist; SetUp makes it.
    EXPECT_TRUE(files.IsSameFile(handle, Name("./sub/../file.txt")));
    EXPECT_TRUE(files.IsSameFile(handle, Name("link.txt")));
    EXPECT_TRUE(files.IsSameFile(handle, Name("hard.txt")));
    EXPECT_FALSE(files.IsSameFile(handle, Name("other.txt")));
    EXPECT_FALSE(files.IsSameFile(handle, Name("missing.txt")));
    ASSERT_TRUE(files.Close(handle).ok());
}

// The names are tried in order, and the first that is neither null nor empty decides alone: "C" in
// front gives false although both names after it say UTF-8. The spellings UTF-8 and utf8 both
// count, and three nulls give false.
TEST(LocaleIsUtf8, FirstSetVariableDecides) {
    EXPECT_TRUE(LocaleIsUtf8(nullptr, nullptr, "C.UTF-8"));
    EXPECT_TRUE(LocaleIsUtf8(nullptr, nullptr, "ru_RU.utf8"));
    EXPECT_TRUE(LocaleIsUtf8("", "en_US.UTF-8", "C"));
    EXPECT_FALSE(LocaleIsUtf8("C", "en_US.UTF-8", "ru_RU.UTF-8"));
    EXPECT_FALSE(LocaleIsUtf8(nullptr, nullptr, "ru_RU.CP866"));
    EXPECT_FALSE(LocaleIsUtf8(nullptr, nullptr, nullptr));
}

// What a TerminalScreen sends, read back through a pipe. draw is given the screen and an
// output on the same pipe, as standard output is beside the screen.
std::string Drawn(bool drawing, bool utf8, void (*draw)(Screen&, StandardOutput&)) {
    // One thread fills the pipe and empties it afterwards. That works while a drawing fits into
    // the pipe's buffer; a draw function that sent more would block in its write, as nobody reads
    // yet.
    int ends[2];
    EXPECT_EQ(::pipe(ends), 0);
    {
        // The inner block ends the screen before the pipe is closed, since its destructor may
        // still send the leaving sequence. The output holds a pointer to the screen, so it is
        // declared second and goes first.
        TerminalScreen screen(ends[1], drawing, utf8);
        DescriptorOutput output(ends[1], &screen);
        draw(screen, output);
    }
    ::close(ends[1]);
    std::string sent;
    char buffer[256];
    ssize_t got;
    // read returns 0 once the writing end is closed, which is why that end is closed before this
    // loop.
    while ((got = ::read(ends[0], buffer, sizeof buffer)) > 0) {
        sent.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(ends[0]);
    return sent;
}

// Place takes the column first and the row second, while the terminal's sequence has the row
// first: Place(24, 11) is sent as ESC [11;24H. The two high bytes are code page 866 and are sent
// as U+0421 and U+0442 when the screen writes UTF-8.
void DrawSample(Screen& screen, StandardOutput&) {
    EXPECT_TRUE(screen.Clear().ok());
    EXPECT_TRUE(screen.Place(24, 11).ok());
    EXPECT_TRUE(screen.Write("\x91\xE2 1").ok());  // "Ст 1" in code page 866
    EXPECT_TRUE(screen.EndLine().ok());
}

// Each case compares the whole stream, so a sequence too many fails as surely as a missing or
// misplaced one. Entering comes before the first drawing, and each entering is matched by one
// leaving, from Leave, from standard output or from the destructor.
TEST(TerminalScreen, DrawsOnTheAlternateScreenAndGivesTheUsersBack) {
    const std::string enter(kEnterAlternateScreen);
    const std::string leave(kLeaveAlternateScreen);
    const std::string sample = "\x1b[H\x1b[2J\x1b[11;24H\u0421\u0442 1\r\n";
    struct Case {
        const char* what;
        bool utf8;
        void (*draw)(Screen&, StandardOutput&);
        std::string sent;
    };
    const Case cases[] = {
        // Left when the object goes, as at the end of a run that did not leave.
        {"drawn, never left", true, DrawSample, enter + sample + leave},
        {"code page 866 sent as it is", false, DrawSample,
         enter + "\x1b[H\x1b[2J\x1b[11;24H\x91\xE2 1\r\n" + leave},
        {"left twice", true,
         [](Screen& screen, StandardOutput& output) {
             DrawSample(screen, output);
             EXPECT_TRUE(screen.Leave().ok());
             EXPECT_TRUE(screen.Leave().ok());
         },
         enter + sample + leave},
        {"nothing drawn, nothing to leave", true,
         [](Screen& screen, StandardOutput&) { EXPECT_TRUE(screen.Leave().ok()); }, ""},
        {"drawing after leaving takes the alternate screen again", true,
         [](Screen& screen, StandardOutput& output) {
             // After the first leaving, Clear enters again; the second leaving at the end of the
             // expected text comes from the destructor.
             DrawSample(screen, output);
             EXPECT_TRUE(screen.Leave().ok());
             EXPECT_TRUE(screen.Clear().ok());
         },
         enter + sample + leave + enter + "\x1b[H\x1b[2J" + leave},
        // A report written while the alternate screen stands must not vanish with it.
        {"standard output leaves first", true,
         [](Screen& screen, StandardOutput& output) {
             // The first Write makes the screen leave before its own text goes out. The second
             // finds the screen left already, and so does the destructor, so the sequence is sent
             // once.
             DrawSample(screen, output);
             EXPECT_TRUE(output.Write("report\r\n").ok());
             EXPECT_TRUE(output.Write("more\r\n").ok());
         },
         enter + sample + leave + "report\r\nmore\r\n"},
        {"standard output alone takes no screen", true,
         [](Screen&, StandardOutput& output) { EXPECT_TRUE(output.Write("line\r\n").ok()); },
         "line\r\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Drawn(true, c.utf8, c.draw), c.sent) << c.what;
    }
}

// With drawing off, the drawing calls still succeed but send nothing, so callers need no second
// path. RedrawClock is null then and has to be tested before use. Standard output writes as usual.
TEST(TerminalScreen, DrawsNothingWhenNotATerminal) {
    EXPECT_EQ(Drawn(false, true,
                    [](Screen& screen, StandardOutput& output) {
                        DrawSample(screen, output);
                        EXPECT_FALSE(screen.DrawsAside());
                        EXPECT_EQ(screen.RedrawClock(), nullptr);
                        EXPECT_TRUE(screen.Leave().ok());
                        EXPECT_TRUE(output.Write("report\r\n").ok());
                    }),
              "report\r\n");
}

TEST(TerminalScreen, FailedWriteGivesDosNumber) {
    // Each write to this device fails with ENOSPC, which the screen has to report as 101.
    int descriptor = ::open("/dev/full", O_WRONLY);
    ASSERT_GE(descriptor, 0);
    {
        // The block ends the screen while its descriptor is still open, so that whatever the
        // destructor sends cannot go to a closed or reused number.
        TerminalScreen screen(descriptor, true, true);
        EXPECT_EQ(screen.Clear().error, 101);
        // The screen counts as taken, so leaving is tried, and fails in turn; then it is gone.
        EXPECT_EQ(screen.Leave().error, 101);
        EXPECT_TRUE(screen.Leave().ok());
    }
    ::close(descriptor);
}

// A signal that ends the run while the alternate screen stands gives the user's screen back
// first: Ctrl-C then ends the run with 255, the others as they always did; a signal the run
// was started to ignore stays ignored. Each run is a child process of the test's, which raises
// the signal itself.
TEST(TerminalScreen, SignalsThatEndTheRunLeaveTheAlternateScreen) {
    struct Case {
        const char* what;
        int signal;
        bool ignoredAtStart;
        bool killed;      // ended by the signal, else exited
        int endedWith;    // the signal, or the exit code
        bool screenLeft;  // the leaving sequence came when the signal did
    };
    // In the last case raise returns, the child writes its mark and exits with 7, and the leaving
    // sequence follows the mark. In the others the signal ends the child inside raise, so neither
    // the mark nor the 7 is reached.
    const Case cases[] = {
        {"Ctrl-C", SIGINT, false, false, kBreakExitCode, true},
        {"kill", SIGTERM, false, true, SIGTERM, true},
        {"Ctrl-\\", SIGQUIT, false, true, SIGQUIT, true},
        {"a closed terminal", SIGHUP, false, true, SIGHUP, true},
        {"SIGHUP under nohup", SIGHUP, true, false, 7, false},
    };
    for (const Case& c : cases) {
        int ends[2];
        ASSERT_EQ(::pipe(ends), 0);
        // The child has a copy of the test program's state, so it ends through _exit, which skips
        // exit handlers and the flushing of copied output buffers. It makes no test assertions: a
        // failure recorded there would be lost with the child, and the parent judges by the pipe
        // and the exit status.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(ends[0]);
            // No core file for SIGQUIT.
            const struct rlimit noCore { 0, 0 };
            (void)::setrlimit(RLIMIT_CORE, &noCore);
            // Set before the handler is installed, as nohup does before it starts a program;
            // InstallBreakHandler has to find the signal ignored and leave it so.
            if (c.ignoredAtStart) {
                ::signal(c.signal, SIG_IGN);
            }
            InstallBreakHandler();
            {
                TerminalScreen screen(ends[1], true, false);
                // If Clear fails, no signal is raised and the child goes on to the mark and exit
                // code 7, which the parent's comparisons then reject.
                if (screen.Clear().ok()) {
                    ::raise(c.signal);
                }
                // Here only when the signal was ignored: the screen is left as the object goes.
                const char mark = '|';
                const ssize_t marked = ::write(ends[1], &mark, 1);  // the parent sees if not
                (void)marked;
            }
            ::_exit(7);
        }
        ::close(ends[1]);
        std::string sent;
        char buffer[256];
        ssize_t got;
        // The loop ends when the last writing end is closed, by the parent above and by the
        // child's end. Reading before waitpid also keeps the child from hanging on a full pipe
        // while the parent waits for it.
        while ((got = ::read(ends[0], buffer, sizeof buffer)) > 0) {
            sent.append(buffer, static_cast<std::size_t>(got));
        }
        ::close(ends[0]);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child) << c.what;
        // WIFSIGNALED is true when the signal itself ended the process. A handler that left the
        // screen and then called _exit would fail here, so for these signals the default action
        // still has to follow the leaving.
        if (c.killed) {
            ASSERT_TRUE(WIFSIGNALED(status)) << c.what;
            EXPECT_EQ(WTERMSIG(status), c.endedWith) << c.what;
        } else {
            ASSERT_TRUE(WIFEXITED(status)) << c.what;
            EXPECT_EQ(WEXITSTATUS(status), c.endedWith) << c.what;
        }
        const std::string drawn = std::string(kEnterAlternateScreen) + "\x1b[H\x1b[2J";
        // The mark's place tells who left the screen. Without it, the leaving sequence came as the
        // signal struck; with it in front, the screen stood until the destructor ran.
        EXPECT_EQ(sent, drawn + (c.screenLeft ? "" : "|") + std::string(kLeaveAlternateScreen))
            << c.what;
    }
}

TEST(TerminalScreen, PacesByTheMonotonicClock) {
    // The screen is on the test's own standard output, but nothing is drawn, so there is nothing
    // to leave and no sequence gets into the test's report.
    TerminalScreen screen(STDOUT_FILENO, true, true);
    EXPECT_TRUE(screen.DrawsAside());
    Clock* clock = screen.RedrawClock();
    ASSERT_NE(clock, nullptr);
    // The clock moves in the system's ticks, of at most 10 ms (a 100 Hz system).
    const std::uint64_t start = clock->Milliseconds();
    ::usleep(50000);
    const std::uint64_t later = clock->Milliseconds();
    // The sleep of 50 ms may be seen one tick of 10 ms short, hence 40. The upper bound is wide
    // enough for a busy machine and still catches a wrong unit: in microseconds the difference
    // would be at least 50000.
    EXPECT_GE(later, start + 40);
    EXPECT_LT(later, start + 10000);
}

// The cases sit at the edges of the ranges. Capitals run from 0x80 to 0x9F, but the small letters
// are split: 0xA0 to 0xAF give U+0430 to U+043F, and 0xE0 to 0xEF go on from U+0440. One offset
// for all letters would fail at 0xE0.
TEST(Cp866ToUtf8, LettersAndSigns) {
    struct Case {
        unsigned char byte;
        std::string shown;
    };
    const Case cases[] = {
        {0x41, "A"},      {0x0A, "\n"},     {0x80, "\u0410"}, {0x9F, "\u042F"}, {0xA0, "\u0430"},
        {0xAF, "\u043F"}, {0xB0, "\u2591"}, {0xC4, "\u2500"}, {0xDB, "\u2588"}, {0xE0, "\u0440"},
        {0xEF, "\u044F"}, {0xF0, "\u0401"}, {0xF1, "\u0451"}, {0xFC, "\u2116"}, {0xFF, "\u00A0"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Cp866ToUtf8(c.byte), c.shown) << static_cast<int>(c.byte);
    }
    // Every byte shows as a different sign.
    std::set<std::string_view> shown;
    // The counter is an int because an unsigned char would wrap from 255 to 0 and the loop would
    // not end. The set holds views, so the text behind each result has to outlast the call.
    for (int byte = 0; byte < 256; ++byte) {
        shown.insert(Cp866ToUtf8(static_cast<unsigned char>(byte)));
    }
    EXPECT_EQ(shown.size(), 256u);
}

TEST(MemoryScreen, PlacesWritesWrapsAndScrolls) {
    MemoryScreen screen;
    EXPECT_TRUE(screen.IsBlank());
    // Columns and rows count from 1, column first. From column 78, "abc" fills 78 to 80 and "de"
    // goes on in columns 1 and 2 of row 2.
    ASSERT_TRUE(screen.Place(78, 1).ok());
    ASSERT_TRUE(screen.Write("abcde").ok());  // wraps after column 80
    EXPECT_EQ(screen.At(78, 1, 3), "abc");
    EXPECT_EQ(screen.At(1, 2, 2), "de");
    ASSERT_TRUE(screen.Place(1, 25).ok());
    ASSERT_TRUE(screen.Write("last").ok());
    // On row 25 the contents move instead of the cursor: "last" goes from row 25 to 24, "de" from
    // 2 to 1, and the old first row is lost. The cursor stays on row 25, at column 1.
    ASSERT_TRUE(screen.EndLine().ok());  // scrolls up one row
    EXPECT_EQ(screen.At(1, 24, 4), "last");
    EXPECT_EQ(screen.At(1, 1, 2), "de");
    EXPECT_EQ(screen.row(), 25);
    EXPECT_EQ(screen.column(), 1);
    ASSERT_TRUE(screen.Clear().ok());
    EXPECT_TRUE(screen.IsBlank());
    EXPECT_EQ(screen.clears, 1);
    // One more call succeeds, the Place, and the Write after it fails with 162, the general
    // failure.
    screen.failAfter = 1;
    EXPECT_TRUE(screen.Place(2, 2).ok());
    EXPECT_EQ(screen.Write("x").error, 162);
}

// As a terminal, the memory screen keeps the user's screen aside from the first drawing to
// Leave, and its outputs leave before they write, as the systems' do.
TEST(MemoryScreen, AsATerminalKeepsTheUsersScreenAside) {
    MemoryDos memory;
    MemoryScreen& screen = memory.screen;
    // Written before the screen counts as a terminal, so this line belongs to the user's screen
    // and must come back after the run's drawing. EndLine leaves the cursor at row 2, column 1.
    ASSERT_TRUE(screen.Write("user's line").ok());
    ASSERT_TRUE(screen.EndLine().ok());
    screen.terminal = true;
    EXPECT_TRUE(screen.DrawsAside());
    EXPECT_EQ(screen.RedrawClock(), &screen.clock);
    EXPECT_TRUE(screen.Leave().ok());  // nothing drawn yet: nothing to give back
    EXPECT_EQ(screen.leaves, 0);
    ASSERT_TRUE(screen.Place(5, 5).ok());
    EXPECT_TRUE(screen.aside());
    EXPECT_EQ(screen.At(1, 1, 11), std::string(11, ' '));  // the run's own, blank
    ASSERT_TRUE(screen.Write("run").ok());
    EXPECT_EQ(screen.At(5, 5, 3), "run");
    // The error output is tied to the screen, so this write ends the drawing first. The user's
    // text and cursor position return, and nothing of "run" remains at column 5, row 5.
    ASSERT_TRUE(memory.errors.Write("warning").ok());
    EXPECT_FALSE(screen.aside());
    EXPECT_EQ(screen.leaves, 1);
    EXPECT_EQ(screen.At(1, 1, 11), "user's line");
    EXPECT_EQ(screen.At(5, 5, 3), "   ");
    EXPECT_EQ(screen.row(), 2);
    EXPECT_EQ(screen.column(), 1);
    // The record of written texts covers both screens and survives the leaving; the warning went
    // to the errors and is not in it.
    EXPECT_EQ(screen.written, (std::vector<std::string>{"user's line", "run"}));
    // Each reading moves the clock on by step before it returns, 7 and then 14, so tests can let
    // time pass without waiting.
    screen.clock.step = 7;
    EXPECT_EQ(screen.clock.Milliseconds(), 7u);
    EXPECT_EQ(screen.clock.Milliseconds(), 14u);
}

}  // namespace
}  // namespace dos
