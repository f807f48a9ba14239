#include "common/standard_options.h"

#include "common/version.h"

namespace common {

namespace {

StandardOption Classify(std::string_view onlyArgument) {
    if (onlyArgument == "--help") {
        return StandardOption::kHelp;
    }
    if (onlyArgument == "--version") {
        return StandardOption::kVersion;
    }
    return StandardOption::kNone;
}

}  // namespace

StandardOption ReadStandardOption(std::span<const char* const> arguments) {
    if (arguments.size() != 1 || arguments[0] == nullptr) {
        return StandardOption::kNone;
    }
    return Classify(arguments[0]);
}

StandardOption ReadStandardOption(std::span<const std::string> arguments) {
    return arguments.size() == 1 ? Classify(arguments[0]) : StandardOption::kNone;
}

std::string VersionLine(std::string_view program) {
    std::string line(program);
    line += " (";
    line += kToolkitName;
    line += ") ";
    line += kVersion;
    return line;
}

}  // namespace common
