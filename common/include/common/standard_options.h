// The two questions every program of the toolkit answers: --help and --version, each only when
// it is the whole command line, so that every other command line keeps its old meaning (a file
// named --help is still converted when it is given as ./--help or with another argument).
#pragma once

#include <cstddef>
#include <span>
#include <string_view>
#if __STDC_HOSTED__
#include <string>
#endif

namespace common {

enum class StandardOption { kNone, kHelp, kVersion };

// Whether "/?" alone asks for the help, as it does of every program on Windows and DOS. On
// POSIX it stays the name it is: the file "?" in the root folder.
#if defined(_WIN32) || defined(CYR_MSDOS)
inline constexpr bool kSlashQuestionAsksForHelp = true;
#else
inline constexpr bool kSlashQuestionAsksForHelp = false;
#endif

// The question a command line of one argument asks: kHelp or kVersion when that argument is
// exactly --help or --version (or "/?" where kSlashQuestionAsksForHelp), else kNone.
StandardOption StandardOptionOf(std::string_view onlyArgument);

// The question a command line asks: kHelp or kVersion when arguments (without the program
// name) is exactly the one word --help or --version, else kNone.
StandardOption ReadStandardOption(std::span<const char* const> arguments);
#if __STDC_HOSTED__
StandardOption ReadStandardOption(std::span<const std::string> arguments);

// The answer to --version, without a line end: "PROGRAM (cyrtools) VERSION".
std::string VersionLine(std::string_view program);
#endif

// Room for the answer to --version of any program of the toolkit with a line end: names
// and the version are a few characters each.
inline constexpr std::size_t kVersionLineCapacity = 64;

// The answer to --version followed by lineEnd, written into text (and cut at its end where
// it holds less); the view is of text.
std::string_view FormatVersionLine(std::string_view program, std::string_view lineEnd,
                                   std::span<char> text);

}  // namespace common
