// The two questions every program of the toolkit answers: --help and --version, each only when
// it is the whole command line, so that every other command line keeps its old meaning (a file
// named --help is still converted when it is given as ./--help or with another argument).
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace common {

enum class StandardOption { kNone, kHelp, kVersion };

// The question a command line asks: kHelp or kVersion when arguments (without the program
// name) is exactly the one word --help or --version, else kNone.
StandardOption ReadStandardOption(std::span<const char* const> arguments);
StandardOption ReadStandardOption(std::span<const std::string> arguments);

// The answer to --version, without a line end: "PROGRAM (cyrtools) VERSION".
std::string VersionLine(std::string_view program);

}  // namespace common
