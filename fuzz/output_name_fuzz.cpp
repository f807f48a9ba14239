// DeriveOutputName on arbitrary names, with the POSIX and the Windows folder separators, and
// swconv's run on an arbitrary first argument. Properties: the folder part up to the last
// separator is kept as written; a file name with a "." gives what the naming rule's own steps
// give; one without gives its first six characters and "sw", where a character is a UTF-8
// character when names may be UTF-8 and the file's own name is UTF-8, else a byte; everything
// from the name's first "." on is kept as it is; and the run either converts the file the
// argument names, whole, into the file of the derived name or, when that name is the input
// itself, refuses and leaves the input as it was.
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

        const std::optional<std::string> bySteps =
            models::OutputNameBySteps(argument, separators, dos::kNamesMayBeUtf8);
        const std::size_t dot = fileName.find('.');
        if (bySteps) {
            FUZZ_CHECK(name == *bySteps);
        } else {
            FUZZ_CHECK(dot == std::string::npos);
            FUZZ_CHECK(name ==
                       models::OutputNameWithoutDot(argument, separators, dos::kNamesMayBeUtf8));
        }
        // At most six characters of the name are kept before "sw", so at most 24 bytes.
        const std::size_t kept =
            nameRest.size() - 2 - (dot == std::string::npos ? 0 : fileName.size() - dot);
        FUZZ_CHECK(kept <= std::min<std::size_t>(24, std::min(dot, fileName.size())));
        FUZZ_CHECK(nameRest.compare(0, kept, fileName, 0, kept) == 0);
        FUZZ_CHECK(nameRest.compare(kept, 2, "sw") == 0);
        if (dot != std::string::npos) {
            FUZZ_CHECK(nameRest.substr(kept + 2) == fileName.substr(dot));
        }
        FUZZ_CHECK(swconv::OutputNameLength(argument, separators) == name.size());
    }

    // The same bytes as the first argument: taken whole, blanks and all.
    dos::MemoryDos system;
    if (argument.empty()) {
        FUZZ_CHECK(swconv::Run(system.dos, argument) == swconv::kRefusedExitCode);
        FUZZ_CHECK(system.output.text == swconv::kUsage);
        FUZZ_CHECK(system.screen.clears == 0);
        return 0;
    }
    const std::string& input = argument;
    const std::string derived = swconv::DeriveOutputName(input);
    // A code page 866 text and a UTF-8 one, chosen by the name's length.
    const std::string content =
        input.size() % 2 == 0 ? "\x80\xA0 a\r\n" : "\xD0\x9F\xE2\x84\x96 a\n";
    system.files.File(input) = content;
    const int exitCode = swconv::Run(system.dos, input);
    if (derived.size() > swconv::kOutputNameCapacity) {
        FUZZ_CHECK(exitCode == dos::kPathNotFound);
        FUZZ_CHECK(system.files.File(input) == content);
        return 0;
    }
    if (derived == input) {
        FUZZ_CHECK(exitCode == swconv::kRefusedExitCode);
        FUZZ_CHECK(system.files.File(input) == content);
    } else {
        FUZZ_CHECK(exitCode == 0);
        FUZZ_CHECK(system.files.File(derived) == models::SwconvOutput(content));
        FUZZ_CHECK(system.errors.text == models::SwconvWarnings(content));
        FUZZ_CHECK(system.files.File(input) == content);
    }
    return 0;
}
