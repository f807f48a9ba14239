// What the end-to-end tests of the programs see of the platform they run on: the real binary
// started with arguments in a folder of the test's choice, its exit code and what it wrote, and
// the files in that folder. The cases are written once against this and run both on the native
// build and on the Windows build (under Wine); each platform gives its own implementation of
// the running, and names the folders of an argument its own way.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace support {

struct Result {
    int exitCode = -1;   // The exit code, or -1 when the program did not end by itself.
    int signal = 0;      // The signal that ended it, if any (never on Windows).
    std::string output;  // Everything written to standard output, byte for byte.
    std::string errors;  // Everything written to standard error.
};

// The full name of a program built beside the test program, given without the platform's
// suffix: Program("wmill") is wmill natively and wmill.exe on Windows.
std::string Program(const std::string& name);

// Runs program with arguments in folder, feeding standardInput to it, and waits for its end. A
// program that has to be ended because its time ran out fails the current test.
Result Run(const std::string& program, const std::vector<std::string>& arguments,
           const std::filesystem::path& folder, const std::string& standardInput = "");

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

// A fresh empty folder, removed with everything in it at the end of the test.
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
