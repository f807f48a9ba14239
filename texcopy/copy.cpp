// The copier's run: input, "output.tex", the line loop, the closing and the screen.
#include <cstdint>
#include <string_view>

#include "dos/survey.h"
#include "dos/textfile.h"
#include "texcopy/texcopy.h"

namespace texcopy {

namespace {

int Fail(const dos::Dos& dos, dos::Status failure, dos::Location location) {
    return dos::ReportRuntimeError(dos, failure, location);
}

}  // namespace

int Answer(const dos::Dos& dos, common::StandardOption option) {
    char versionLine[common::kVersionLineCapacity];
    const std::string_view text = option == common::StandardOption::kVersion
                                      ? common::FormatVersionLine("texcopy", "\r\n", versionLine)
                                      : kUsage;
    if (dos::Status s = dos.output.Write(text); !s.ok()) {
        return Fail(dos, s, site::kAnswer);
    }
    return 0;
}

int Run(const dos::Dos& dos, std::string_view commandTail) {
    const std::string_view inputName = dos::FirstArgument(commandTail);

    dos::Handle inputHandle = -1;
    dos::Status opened = inputName.empty() ? dos.files.StandardInput(inputHandle)
                                           : dos.files.OpenRead(inputName, inputHandle);
    if (!opened.ok()) {
        return Fail(dos, opened, site::kOpenInput);
    }
    // Creating "output.tex" empties it; when it is the input itself (named, linked, or given
    // as standard input) nothing of the input would be left to copy.
    if (dos.files.IsSameFile(inputHandle, kOutputName)) {
        (void)dos.output.Write(kSameFileMessage);
        return kRefusedExitCode;
    }
    dos::Handle outputHandle = -1;
    if (dos::Status s = dos.files.Create(kOutputName, outputHandle); !s.ok()) {
        return Fail(dos, s, site::kCreateOutput);
    }
    // The input is read through a survey of its bytes, for the warning at the end.
    dos::TextSurvey survey;
    dos::SurveyedFileSystem surveyedFiles(dos.files, survey);
    surveyedFiles.Survey(inputHandle);
    dos::TextReader input(surveyedFiles, inputHandle);
    dos::TextWriter output(dos.files, outputHandle);

    std::uint64_t cutLines = 0;  // Lines longer than the capacity.
    // One character more than is copied is read, so that a longer line shows itself.
    char line[kLineCapacity + 1];
    for (;;) {
        bool atEnd = false;
        if (dos::Status s = input.AtEnd(atEnd); !s.ok()) {
            return Fail(dos, s, site::kEndTest);
        }
        if (atEnd) {
            break;
        }
        // Lines that are already as they are to be written go out in one piece.
        if (dos::Status s = output.Write(input.TakeCopyableLines(kLineCapacity)); !s.ok()) {
            return Fail(dos, s, site::kWriteLine);
        }
        if (dos::Status s = input.AtEnd(atEnd); !s.ok()) {
            return Fail(dos, s, site::kEndTest);
        }
        if (atEnd) {
            break;
        }
        std::string_view text;
        if (dos::Status s = input.ReadLineView(line, sizeof line, text); !s.ok()) {
            return Fail(dos, s, site::kReadLine);
        }
        if (text.size() > kLineCapacity) {
            text = text.substr(0, kLineCapacity);
            ++cutLines;
        }
        if (dos::Status s = output.WriteLine(text); !s.ok()) {
            return Fail(dos, s, site::kWriteLine);
        }
    }

    if (dos::Status s = input.Close(); !s.ok()) {
        return Fail(dos, s, site::kCloseInput);
    }
    if (dos::Status s = output.Close(); !s.ok()) {
        return Fail(dos, s, site::kCloseOutput);
    }
    if (dos::Status s = dos.screen.Clear(); !s.ok()) {
        return Fail(dos, s, site::kClearScreen);
    }
    dos::WriteInputWarnings(dos, {.program = kProgramName,
                                  .cutLines = cutLines,
                                  .lineCapacity = kLineCapacity,
                                  .unixLineEnds = survey.LooksLikeUnixText()});
    return 0;
}

}  // namespace texcopy
