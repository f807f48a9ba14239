// The copier's run: input, "output.tex", the line loop, the closing and the screen.
#include <algorithm>
#include <cstdint>
#include <string_view>

#include "dos/summary.h"
#include "dos/textfile.h"
#include "dos/warnings.h"
#include "texcopy/texcopy.h"

namespace texcopy {

int Answer(const dos::Dos& dos, common::StandardOption option) {
    char versionLine[common::kVersionLineCapacity];
    const std::string_view text = option == common::StandardOption::kVersion
                                      ? common::FormatVersionLine("texcopy", "\r\n", versionLine)
                                      : kUsage;
    if (dos::Status s = dos.output.Write(text); !s.ok()) {
        return dos::Failures(dos, kProgramName).Report(s, site::kAnswer);
    }
    return 0;
}

namespace {

// The line loop of a run, over the open input and output: each line copied, cut to the
// capacity in the text's encoding; what the closing lines tell is gathered in warnings.
class LineLoop {
  public:
    LineLoop(const dos::Failures& failures, dos::TextReader& input, dos::TextWriter& output,
             dos::InputWarnings& warnings)
        : failures_(failures), input_(input), output_(output), warnings_(warnings) {}

    // The lines written so far.
    std::uint64_t lines() const { return lines_; }

    // Copies every line; gives the exit code of a failure, or 0.
    int Run() {
        for (;;) {
            bool atEnd = false;
            if (dos::Status s = input_.AtEnd(atEnd); !s.ok()) {
                return failures_.Report(s, site::kEndTest);
            }
            if (atEnd) {
                return 0;
            }
            // Lines that are already as they are to be written go out in one piece. At most
            // kLineCapacity bytes each, they hold at most as many characters in any encoding.
            const std::string_view copyable = input_.TakeCopyableLines(kLineCapacity);
            // Each copyable line ends in CR LF, and only there is an LF.
            lines_ += static_cast<std::uint64_t>(
                std::count(copyable.begin(), copyable.end(), dos::kLineFeed));
            if (warnings_.utf8) {
                warnings_.notUtf8 += dos::CountNotUtf8(copyable.data(), copyable.size());
            }
            if (dos::Status s = output_.Write(copyable); !s.ok()) {
                return failures_.Report(s, site::kWriteLine);
            }
            if (dos::Status s = input_.AtEnd(atEnd); !s.ok()) {
                return failures_.Report(s, site::kEndTest);
            }
            if (atEnd) {
                return 0;
            }
            if (const int failed = CopyLine(); failed != 0) {
                return failed;
            }
        }
    }

  private:
    // Copies one line, cut to its first kLineCapacity characters.
    int CopyLine() {
        // One character more than is copied is read, so that a longer line shows itself; in
        // UTF-8, each of the longest form.
        char line[(kLineCapacity + 1) * dos::kMaxUtf8Length];
        const std::size_t capacity = warnings_.utf8 ? sizeof line : kLineCapacity + 1;
        std::string_view text;
        if (dos::Status s = input_.ReadLineView(line, capacity, text); !s.ok()) {
            return failures_.Report(s, site::kReadLine);
        }
        if (warnings_.utf8) {
            const dos::Utf8Prefix kept = dos::Utf8PrefixOf(text.data(), text.size(), kLineCapacity);
            warnings_.notUtf8 += kept.notUtf8;
            warnings_.cutLines += kept.cut ? 1 : 0;
            text = text.substr(0, kept.length);
        } else if (text.size() > kLineCapacity) {
            text = text.substr(0, kLineCapacity);
            ++warnings_.cutLines;
        }
        if (dos::Status s = output_.WriteLine(text); !s.ok()) {
            return failures_.Report(s, site::kWriteLine);
        }
        ++lines_;
        return 0;
    }

    const dos::Failures& failures_;
    dos::TextReader& input_;
    dos::TextWriter& output_;
    dos::InputWarnings& warnings_;
    std::uint64_t lines_ = 0;  // lines written to the output
};

}  // namespace

int Run(const dos::Dos& dos, std::string_view inputName) {
    dos::Failures failures(dos, kProgramName);
    failures.NameInput(inputName);
    failures.NameOutput(kOutputName);
    dos::Handle inputHandle = -1;
    dos::Status opened = inputName.empty() ? dos.files.StandardInput(inputHandle)
                                           : dos.files.OpenRead(inputName, inputHandle);
    if (!opened.ok()) {
        return failures.Report(opened, site::kOpenInput);
    }
    // Creating "output.tex" empties it; when it is the input itself (named, linked, or given
    // as standard input) nothing of the input would be left to copy.
    if (dos.files.IsSameFile(inputHandle, kOutputName)) {
        (void)dos.output.Write(kSameFileMessage);
        return kRefusedExitCode;
    }
    dos::Handle outputHandle = -1;
    if (dos::Status s = dos.files.Create(kOutputName, outputHandle); !s.ok()) {
        return failures.Report(s, site::kCreateOutput);
    }
    dos::TextReader input(dos.files, inputHandle);
    dos::TextWriter output(dos.files, outputHandle);

    const dos::TextEncoding encoding = input.ReadEncoding();
    dos::InputWarnings warnings{.program = kProgramName,
                                .lineCapacity = kLineCapacity,
                                .utf8 = encoding == dos::TextEncoding::kUtf8,
                                .notUtf8Fate = kNotUtf8Fate};
    LineLoop lines(failures, input, output, warnings);
    if (const int failed = lines.Run(); failed != 0) {
        return failed;
    }

    if (dos::Status s = input.Close(); !s.ok()) {
        return failures.Report(s, site::kCloseInput);
    }
    if (dos::Status s = output.Flush(); !s.ok()) {
        return failures.Report(s, site::kFlushOutput);
    }
    if (dos::Status s = output.Close(); !s.ok()) {
        return failures.Report(s, site::kCloseOutput);
    }
    // The clear at the end, and on a terminal the user's screen back with what was written.
    const dos::RunSummary summary{kProgramName, kOutputName, lines.lines()};
    if (dos::Status s = dos::EndScreen(dos, summary); !s.ok()) {
        return failures.Report(s, site::kClearScreen);
    }
    dos::WriteInputWarnings(dos, warnings);
    return 0;
}

}  // namespace texcopy
