// The end of a DOS tool's screen and its closing line.
#include "dos/summary.h"

#include <charconv>

namespace dos {

Status WriteRunSummary(const Dos& dos, const RunSummary& summary) {
    char digits[20];  // 2^64 - 1 has 20 decimal digits
    const char* digitsEnd = std::to_chars(digits, digits + sizeof digits, summary.lines).ptr;
    const std::string_view parts[] = {
        summary.program,
        ": wrote \"",
        summary.outputName,
        "\", ",
        std::string_view(digits, static_cast<std::size_t>(digitsEnd - digits)),
        summary.lines == 1 ? " line.\r\n" : " lines.\r\n",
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
    if (dos.screen.DrawsAside()) {
        return WriteRunSummary(dos, summary);
    }
    return Status::Ok();
}

}  // namespace dos
