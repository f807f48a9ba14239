// texcopy's copy of an arbitrary text, in code page 866 or in UTF-8, from a file or from
// standard input, with a read error or a full disk where the fuzzer puts one. The first three
// bytes choose the source and the fault, the rest is the text. Properties: a run without a fault
// writes exactly the lines of the DOS text rules cut to 100 characters of the encoding judged
// from the text's start (the byte order mark dropped) and tells on standard error exactly what
// the closing-line rules say; a fault ends the run, without a warning, with its number, the
// report of a check that can meet it and the line on standard error that names the file, and
// "output.tex" holds only a beginning of what a complete copy would have written, in the
// encoding judged from the bytes read before the fault.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "check.h"
#include "dos/memory.h"
#include "models/models.h"
#include "texcopy/texcopy.h"

namespace {

// True when text begins with prefix.
bool StartsWith(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0 && prefix.size() <= text.size();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) {
        return 0;
    }
    const bool fromStandardInput = (data[0] & 1) != 0;
    const int fault = (data[0] >> 1) % 3;  // 0 none, 1 a read error, 2 a full disk
    const std::size_t limit = static_cast<std::size_t>(data[1]) * 4 + data[2] % 4;
    const std::size_t readChunk = 1 + data[2];
    const std::string text(reinterpret_cast<const char*>(data + 3), size - 3);
    // A read error during the look at the start leaves it judged on the bytes read before it.
    const bool readFails = fault == 1 && !fromStandardInput;
    const models::Encoding encoding = models::JudgeText(
        text, {.chunk = readChunk, .failsAt = readFails ? limit : std::string_view::npos});
    const std::string complete = models::TexcopyOutput(text, encoding);

    dos::MemoryDos system;
    system.files.readChunk = readChunk;
    std::string inputName;  // empty: standard input
    if (fromStandardInput) {
        system.files.standardInput = text;
    } else {
        system.files.File("IN.TXT") = text;
        inputName = "IN.TXT";
    }
    if (readFails) {
        system.files.FaultsOf("IN.TXT").readError = dos::kGeneralFailure;
        system.files.FaultsOf("IN.TXT").readLimit = limit;
    }
    if (fault == 2) {
        system.files.FaultsOf("output.tex").space = limit;
    }

    const int exitCode = texcopy::Run(system.dos, inputName);
    const std::string written = system.files.File("output.tex");
    if (exitCode == 0) {
        FUZZ_CHECK(system.output.text.empty());
        FUZZ_CHECK(system.errors.text == models::TexcopyWarnings(text, encoding));
        FUZZ_CHECK(written == complete);
        FUZZ_CHECK(system.screen.clears == 1);
        FUZZ_CHECK(system.files.OpenHandles() == 0);
        // A complete copy despite a fault: the fault never came into play.
        if (fault == 2) {
            FUZZ_CHECK(complete.size() <= limit);
        }
        if (readFails) {
            const std::size_t textEnd = text.find(models::kEndOfText);
            FUZZ_CHECK((textEnd != std::string::npos && textEnd < limit) || text.size() < limit);
        }
        return 0;
    }
    FUZZ_CHECK(system.screen.clears == 0);
    // No warning after a failure: the one line that names the file and the reason (a read
    // error is arranged on IN.TXT only).
    FUZZ_CHECK(fault != 1 ||
               system.errors.text ==
                   "texcopy: cannot read \"IN.TXT\": general failure (error 162)\r\n");
    FUZZ_CHECK(fault != 2 || system.errors.text ==
                                 "texcopy: cannot write \"output.tex\": the disk is full (error "
                                 "101)\r\n");
    FUZZ_CHECK(StartsWith(complete, written));
    if (fault == 2) {
        FUZZ_CHECK(exitCode == dos::kDiskWriteFault);
        FUZZ_CHECK(written.size() <= limit && complete.size() > limit);
        FUZZ_CHECK(system.output.text ==
                       dos::FormatRuntimeError(101, texcopy::site::kWriteLine.location) ||
                   system.output.text ==
                       dos::FormatRuntimeError(101, texcopy::site::kFlushOutput.location));
    } else {
        FUZZ_CHECK(readFails);
        FUZZ_CHECK(exitCode == dos::kGeneralFailure);
        FUZZ_CHECK(
            system.output.text ==
                dos::FormatRuntimeError(dos::kGeneralFailure, texcopy::site::kEndTest.location) ||
            system.output.text ==
                dos::FormatRuntimeError(dos::kGeneralFailure, texcopy::site::kReadLine.location));
    }
    return 0;
}
