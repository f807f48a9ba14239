// The end of a DOS tool's screen and its closing line.
#include "dos/summary.h"

namespace dos {

Status WriteRunSummary(const Dos& dos, const RunSummary& summary) {
    const DecimalText lines = Decimal(summary.lines);
    // With program "prog", output name "out.tex" and one line, the parts join to: prog: wrote
    // "out.tex", 1 line. Zero lines take the plural.
    const std::string_view parts[] = {
        summary.program, ": wrote \"", summary.outputName,
        "\", ",          lines.view(), summary.lines == 1 ? " line.\r\n" : " lines.\r\n",
    };
    for (std::string_view part : parts) {
        if (Status s = dos.output.Write(part); !s.ok()) {
            return s;
        }
    }
    return Status::Ok();
}

Status EndScreen(const Dos& dos, const RunSummary& summary) {
    if (Status s = dos.screen.Clear(); !s.ok()) {
        return s;
    }
    if (Status s = dos.screen.Leave(); !s.ok()) {
        return s;
    }
    // Asked after Leave has succeeded, so the closing line lands on the user's own screen.
    if (dos.screen.DrawsAside()) {
        return WriteRunSummary(dos, summary);
    }
    return Status::Ok();
}

}  // namespace dos
