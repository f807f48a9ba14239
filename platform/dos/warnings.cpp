// The DOS tools' closing lines about their input.
#include "dos/warnings.h"

namespace dos {

namespace {

// Writes value in decimal, without leading zeros.
void WriteNumber(StandardOutput& errors, std::uint64_t value) {
    (void)errors.Write(Decimal(value).view());
}

}  // namespace

// Each sentence goes out in pieces, so the order of the writes is the order of the words. Their
// results are dropped: a failed write neither stops the later ones nor reaches the caller.
void WriteInputWarnings(const Dos& dos, const InputWarnings& warnings) {
    StandardOutput& errors = dos.errors;
    if (warnings.utf8) {
        (void)errors.Write(warnings.program);
        (void)errors.Write(": the input was read as UTF-8 text");
        if (warnings.notUtf8 > 0) {
            // The fate text follows either "was" or "were", so its wording must fit both.
            const bool one = warnings.notUtf8 == 1;
            (void)errors.Write("; ");
            WriteNumber(errors, warnings.notUtf8);
            (void)errors.Write(one ? " byte was not UTF-8 and was "
                                   : " bytes were not UTF-8 and were ");
            (void)errors.Write(warnings.notUtf8Fate);
        }
        (void)errors.Write(".\r\n");
    }
    // Independent of the UTF-8 notice: a run may print both, one or neither. With cutLines 3 and
    // lineCapacity 255 it reads "3 lines were longer than 255 characters and were cut to 255."
    if (warnings.cutLines > 0) {
        const bool one = warnings.cutLines == 1;
        (void)errors.Write(warnings.program);
        (void)errors.Write(": warning: ");
        WriteNumber(errors, warnings.cutLines);
        (void)errors.Write(one ? " line was longer than " : " lines were longer than ");
        WriteNumber(errors, warnings.lineCapacity);
        (void)errors.Write(one ? " characters and was cut to " : " characters and were cut to ");
        WriteNumber(errors, warnings.lineCapacity);
        (void)errors.Write(".\r\n");
    }
}

}  // namespace dos
