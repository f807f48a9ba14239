// texcopy: copies a DOS text file (or standard input) line by line into "output.tex" in the
// current folder, every line cut to its first 100 characters.
#pragma once

#include <cstddef>
#include <string_view>

#include "common/standard_options.h"
#include "dos/dos.h"

namespace texcopy {

// Characters of a line that are copied; the rest of a longer line is dropped.
inline constexpr std::size_t kLineCapacity = 100;

inline constexpr std::string_view kOutputName = "output.tex";
// The name that begins the warning on standard error.
inline constexpr std::string_view kProgramName = "texcopy";
// What became of the bytes of a UTF-8 input that were not UTF-8, in the closing line.
inline constexpr std::string_view kNotUtf8Fate = "copied unchanged";

// Exit code of a run that refused to copy a file onto itself.
inline constexpr int kRefusedExitCode = 1;
inline constexpr std::string_view kSameFileMessage =
    "texcopy: output.tex would be the input file itself; nothing copied.\r\n";

// The whole run on the input file's name, the program's first argument as given (empty:
// standard input); gives the exit code. Failures are reported on standard output by the
// run-time error report, with the location of the check that met them, and on standard error
// by a line that names the file and the reason (dos::Failures). A UTF-8 input is read
// as UTF-8 (dos::TextReader::ReadEncoding), its lines cut at 100 characters, never inside one.
// A run that completes tells on standard error that the input was read as UTF-8, and warns
// when lines were cut; where its screen was drawn aside (a terminal), it says first on
// standard output what it wrote (dos::EndScreen).
int Run(const dos::Dos& dos, std::string_view inputName);

inline constexpr std::string_view kUsage =
    "Usage: texcopy [FILE] (copies FILE, or standard input, into output.tex)\r\n";

// Answers --help (the usage line) or --version on standard output, each ended by CR LF, and
// gives the exit code: 0, or the error number of a failed write after its report.
int Answer(const dos::Dos& dos, common::StandardOption option);

// The check sites of the run, each with its own location in the run-time error report and
// what it tells on standard error.
namespace site {
inline constexpr dos::Site kAnswer{{0x0000, 0x0020}, "write", dos::Target::kStandardOutput};
inline constexpr dos::Site kOpenInput{{0x0000, 0x0042}, "open", dos::Target::kInput};
inline constexpr dos::Site kCreateOutput{{0x0000, 0x0067}, "create", dos::Target::kOutput};
inline constexpr dos::Site kEndTest{{0x0000, 0x0089}, "read", dos::Target::kInput};
inline constexpr dos::Site kReadLine{{0x0000, 0x00B4}, "read", dos::Target::kInput};
inline constexpr dos::Site kWriteLine{{0x0000, 0x00D6}, "write", dos::Target::kOutput};
inline constexpr dos::Site kCloseInput{{0x0000, 0x00F1}, "close", dos::Target::kInput};
// The output's last block is written when it is closed: a full disk shows there, at the
// close's location.
inline constexpr dos::Site kFlushOutput{{0x0000, 0x0103}, "write", dos::Target::kOutput};
inline constexpr dos::Site kCloseOutput{{0x0000, 0x0103}, "close", dos::Target::kOutput};
inline constexpr dos::Site kClearScreen{{0x0000, 0x0118}, "draw on", dos::Target::kScreen};
}  // namespace site

}  // namespace texcopy
