/*
 * Matches a lone argument exactly against the standard options and builds the version text. Both
 * argument-list overloads check the count and then share one matcher, and VersionLine wraps the
 * buffer-writing formatter.
 */
#include "common/standard_options.h"

#include "common/version.h"

namespace common {

StandardOption StandardOptionOf(std::string_view onlyArgument) {
    if (onlyArgument == "--help" || (kSlashQuestionAsksForHelp && onlyArgument == "/?")) {
        return StandardOption::kHelp;
    }
    if (onlyArgument == "--version") {
        return StandardOption::kVersion;
    }
    return StandardOption::kNone;
}

StandardOption ReadStandardOption(std::span<const char* const> arguments) {
    // The size is tested first, so arguments[0] is not read from an empty list; a null pointer
    // must not reach the string_view conversion below.
    if (arguments.size() != 1 || arguments[0] == nullptr) {
        return StandardOption::kNone;
    }
    return StandardOptionOf(arguments[0]);
}

std::string_view FormatVersionLine(std::string_view program, std::string_view lineEnd,
                                   std::span<char> text) {
    std::size_t length = 0;
    for (const std::string_view part :
         {program, std::string_view(" ("), std::string_view(kToolkitName), std::string_view(") "),
          std::string_view(kVersion), lineEnd}) {
        for (const char c : part) {
            // Once text is full, further characters are dropped, so length stays within
            // text.size(). No terminating zero is written.
            if (length < text.size()) {
                text[length++] = c;
            }
        }
    }
    return std::string_view(text.data(), length);
}

#if __STDC_HOSTED__
StandardOption ReadStandardOption(std::span<const std::string> arguments) {
    return arguments.size() == 1 ? StandardOptionOf(arguments[0]) : StandardOption::kNone;
}

std::string VersionLine(std::string_view program) {
    char text[kVersionLineCapacity];
    return std::string(FormatVersionLine(program, "", text));
}
#endif

}  // namespace common
