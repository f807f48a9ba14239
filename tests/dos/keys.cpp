// KEYS TEXT: the DOS helper of the tests that types TEXT ahead, into the BIOS keyboard buffer
// (INT 16h function 05h), for the next program to read. ^M stands for Enter, ^Z for Ctrl-Z
// and ^C for Ctrl-C; every other character for itself. The buffer holds 15 keys; a key that
// does not fit ends the run with exit code 1.
#include <cstddef>
#include <cstdint>

#include "dos/msdos.h"

namespace {

// The scan code that goes with a character: only the BIOS's own programs look at it, but the
// control keys get theirs so that the key is the one a user would press.
std::uint8_t ScanCode(char character) {
    switch (character) {
        case 0x0D:
            return 0x1C;  // Enter
        case 0x1A:
            return 0x2C;  // Z
        case 0x03:
            return 0x2E;  // C
        default:
            return 0;
    }
}

bool Type(char character) {
    std::uint16_t ax = 0x0500;
    const std::uint16_t cx = static_cast<std::uint16_t>((ScanCode(character) << 8) |
                                                        static_cast<std::uint8_t>(character));
    asm volatile("int $0x16" : "+a"(ax) : "c"(cx) : "memory", "cc");
    return (ax & 0xFF) == 0;  // AL = 1: the buffer is full
}

}  // namespace

int main(int argc, char** argv) {
    const dos::CommandLine commandLine(argc, argv);
    std::string_view text = commandLine.tail();
    if (!text.empty() && text.front() == ' ') {
        text.remove_prefix(1);  // the blank DOS keeps between the name and the tail
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        char character = text[i];
        if (character == '^' && i + 1 < text.size()) {
            character = static_cast<char>(text[++i] & 0x1F);
        }
        if (!Type(character)) {
            return 1;
        }
    }
    return 0;
}
