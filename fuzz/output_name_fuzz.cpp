// DeriveOutputName on arbitrary names, with the POSIX and the Windows folder separators, and
// swconv's run on an arbitrary command tail. Properties: the folder part up to the last
// separator is kept as written; a file name with a "." gives what the naming rule's own steps
// give; one without gives its first six characters and "sw"; everything from the name's first
// "." on is kept as it is; and the run either converts its first argument into the file of the
// derived name or, when that name is the input itself, refuses and leaves the input as it was.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "check.h"
#include "dos/memory.h"
#include "models/models.h"
#include "swconv/swconv.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string argument(reinterpret_cast<const char*>(data), size);
    for (const std::string_view separators : {std::string_view("/"), std::string_view("\\/:")}) {
        const std::string name = swconv::DeriveOutputName(argument, separators);
        const std::size_t lastSeparator = argument.find_last_of(separators);
        const std::size_t nameStart = lastSeparator == std::string::npos ? 0 : lastSeparator + 1;
        const std::string fileName = argument.substr(nameStart);

        // The folder part is kept as written, and the rest holds no separator the name lacked.
        FUZZ_CHECK(name.compare(0, nameStart, argument, 0, nameStart) == 0);
        const std::string nameRest = name.substr(nameStart);
        FUZZ_CHECK(nameRest.find_first_of(separators) == fileName.find_first_of(separators));

        const std::optional<std::string> bySteps = models::OutputNameBySteps(argument, separators);
        const std::size_t dot = fileName.find('.');
        if (bySteps) {
            FUZZ_CHECK(name == *bySteps);
        } else {
            FUZZ_CHECK(dot == std::string::npos);
            FUZZ_CHECK(nameRest == fileName.substr(0, 6) + "sw");
        }
        const std::size_t kept = std::min<std::size_t>(6, std::min(dot, fileName.size()));
        FUZZ_CHECK(nameRest.compare(0, kept, fileName, 0, kept) == 0);
        FUZZ_CHECK(nameRest.compare(kept, 2, "sw") == 0);
        if (dot != std::string::npos) {
            FUZZ_CHECK(nameRest.substr(kept + 2) == fileName.substr(dot));
        }
    }

    // The same bytes as a command tail.
    const std::string_view first = dos::FirstArgument(argument);
    dos::MemoryDos system;
    if (first.empty()) {
        FUZZ_CHECK(swconv::Run(system.dos, argument) == swconv::kRefusedExitCode);
        FUZZ_CHECK(system.output.text == swconv::kUsage);
        return 0;
    }
    FUZZ_CHECK(first.find_first_of(std::string_view(" \t\r\n\0", 5)) == std::string_view::npos);
    const std::string input(first);
    const std::string derived = swconv::DeriveOutputName(first);
    const std::string content = "\x80\xA0 a\r\n";
    system.files.File(input) = content;
    const int exitCode = swconv::Run(system.dos, argument);
    if (derived == input) {
        FUZZ_CHECK(exitCode == swconv::kRefusedExitCode);
        FUZZ_CHECK(system.files.File(input) == content);
    } else {
        FUZZ_CHECK(exitCode == 0);
        FUZZ_CHECK(system.files.File(derived) == models::SwconvOutput(content));
        FUZZ_CHECK(system.files.File(input) == content);
    }
    return 0;
}
