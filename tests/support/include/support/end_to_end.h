// What the end-to-end tests of the programs see of the platform they run on: the real binary
// started with arguments in a folder of the test's choice, within bounds on its time and on what
// it writes, its exit code and what it wrote, and the files in that folder. The cases are written
// once against this and run both on the native build and on the Windows build (under Wine); each
// platform gives its own implementation of the running, and names the folders of an argument its
// own way.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace support {

// The bounds of one run of a program. A run that goes past one of them is ended at once (with
// every process it started) and fails the current test with a message that names the bound, so
// that a program caught in a loop can neither stall the tests nor fill the disk.
struct Limits {
    // From the start of the run to its end. The slowest run of the tests (a 100 MiB line under
    // the sanitizers) takes well under a minute; CTest's own limit of a test is ten minutes.
    std::chrono::milliseconds time = std::chrono::minutes(2);
    // The largest file the run may make: two and a half times the largest file a test expects
    // (the 100 MiB line of the fault matrix, translated). Natively the system refuses to let a
    // file grow past it (RLIMIT_FSIZE); on Windows, which has no such limit, the run's folder is
    // watched while it runs.
    std::uintmax_t fileSize = std::uintmax_t{256} << 20;
    // The most bytes taken from standard output, and as many from standard error: again two and
    // a half times the largest text a test expects there (kbdhost's 100 MiB line).
    std::size_t captured = std::size_t{256} << 20;
};

struct Result {
    int exitCode = -1;      // The exit code, or -1 when the program did not end by itself.
    int signal = 0;         // The signal that ended it, if any (never on Windows).
    bool timedOut = false;  // Ended because its time ran out.
    bool tooMuch = false;   // Ended because a file or a standard stream outgrew its limit.
    std::string output;     // Everything written to standard output, byte for byte.
    std::string errors;     // Everything written to standard error.
};

// The full name of a program built beside the test program, given without the platform's
// suffix: Program("wmill") is wmill natively and wmill.exe on Windows.
std::string Program(const std::string& name);

// Runs program with arguments in folder, feeding standardInput to it, and waits for its end,
// within limits.
Result Run(const std::string& program, const std::vector<std::string>& arguments,
           const std::filesystem::path& folder, const std::string& standardInput = "",
           const Limits& limits = {});

// The console text of a program whose lines end as the platform's text files do, with plain LF
// line ends. On Windows every line must end in CR LF (the current test fails otherwise) and the
// CRs are taken out; elsewhere the text is given unchanged.
std::string ConsoleLines(const std::string& output);

// The platform's separator of folders in the names the tests give the programs: "/" natively,
// "\\" on Windows.
extern const char kSeparator[];

// The name of the file name in the folder folder, spelt with the platform's separator, as an
// argument of a program: InFolder("missing", "out.txt") is missing/out.txt natively.
std::string InFolder(const std::string& folder, const std::string& name);

// A fresh empty folder that every user may enter and read, removed with everything in it when
// the object goes, however the test ended (a failed assertion or an exception included). Folders
// that a test made read-only inside it are made writable again first.
class TemporaryFolder {
  public:
    TemporaryFolder();
    ~TemporaryFolder();
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

  private:
    std::filesystem::path path_;
};

// The whole content of a file; throws when it cannot be read.
std::string ReadFile(const std::filesystem::path& path);
// Makes path a file holding exactly content; throws when it cannot be written.
void WriteFile(const std::filesystem::path& path, const std::string& content);
// The names of everything in the folder, sorted.
std::vector<std::string> Names(const TemporaryFolder& folder);

// True when every LF of text comes right after a CR, and no CR stands elsewhere.
bool AllLinesEndWithCrLf(const std::string& text);
// The text with every CR that comes right before an LF taken out: console text as a POSIX
// program writes it.
std::string WithoutCarriageReturns(const std::string& text);

}  // namespace support
