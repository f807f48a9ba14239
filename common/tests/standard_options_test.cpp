// --help and --version are questions only as the whole command line.
#include "common/standard_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/version.h"

namespace {

using common::StandardOption;

// One command line, without the program name, and the answer both overloads must give for it.
struct Case {
    std::vector<std::string> arguments;
    StandardOption expected;
};

// Puts every command line through the string and the pointer overload, so that the two cannot come
// to differ. The near misses (other case, trailing space, prefix, extra argument) pin the match as
// exact.
TEST(StandardOption, OnlyTheWholeCommandLineAsks) {
    const std::vector<Case> cases = {
        {{"--help"}, StandardOption::kHelp},
        {{"--version"}, StandardOption::kVersion},
        {{}, StandardOption::kNone},
        {{"./--help"}, StandardOption::kNone},
        {{"--help", "x"}, StandardOption::kNone},
        {{"x", "--version"}, StandardOption::kNone},
        {{"--help="}, StandardOption::kNone},
        {{"--HELP"}, StandardOption::kNone},
        {{"-h"}, StandardOption::kNone},
        {{"--help "}, StandardOption::kNone},
        {{"--vers"}, StandardOption::kNone},
        {{""}, StandardOption::kNone},
        // "/?" asks for the help on Windows and DOS only; with more, or spelt otherwise, never.
        {{"/?"}, common::kSlashQuestionAsksForHelp ? StandardOption::kHelp : StandardOption::kNone},
        {{"/?", "x"}, StandardOption::kNone},
        {{"x", "/?"}, StandardOption::kNone},
        {{"-?"}, StandardOption::kNone},
        {{"/h"}, StandardOption::kNone},
        {{"/? "}, StandardOption::kNone},
    };
    for (const Case& c : cases) {
        std::vector<const char*> pointers;
        // The pointers borrow the strings of c.arguments, which outlive them; the empty command
        // line leaves an empty vector and so a span of size 0.
        for (const std::string& argument : c.arguments) {
            pointers.push_back(argument.c_str());
        }
        const std::string shown = ::testing::PrintToString(c.arguments);
        EXPECT_EQ(common::ReadStandardOption(std::span<const std::string>(c.arguments)), c.expected)
            << shown;
        EXPECT_EQ(common::ReadStandardOption(std::span<const char* const>(pointers)), c.expected)
            << shown;
    }
}

TEST(StandardOption, VersionLineNamesProgramToolkitAndVersion) {
    // The toolkit's name is spelt out instead of taken from kToolkitName, so changing that
    // constant fails here.
    EXPECT_EQ(common::VersionLine("wmill"), std::string("wmill (cyrtools) ") + common::kVersion);
    // The comparison above would also hold with an empty version, which this rules out.
    EXPECT_STRNE(common::kVersion, "");
}

}  // namespace
