// VIDEO MODE: the DOS helper of the tests that sets the video mode MODE (hexadecimal, as the
// BIOS numbers them: 13 for 320x200 graphics in 256 colours) through INT 10h function 00h.
// Exit code 1 when MODE is no hexadecimal number of two digits at most.
#include <cstdint>

#include "dos/msdos.h"

int main(int argc, char** argv) {
    const dos::CommandLine commandLine(argc, argv);
    const std::string_view text = dos::FirstArgument(commandLine.tail());
    if (text.empty() || text.size() > 2) {
        return 1;
    }
    unsigned mode = 0;
    for (const char c : text) {
        const unsigned digit = c >= '0' && c <= '9'   ? static_cast<unsigned>(c - '0')
                               : c >= 'A' && c <= 'F' ? static_cast<unsigned>(c - 'A' + 10)
                               : c >= 'a' && c <= 'f' ? static_cast<unsigned>(c - 'a' + 10)
                                                      : 16;
        if (digit > 15) {
            return 1;
        }
        mode = mode * 16 + digit;
    }
    std::uint16_t ax = static_cast<std::uint16_t>(mode);
    asm volatile("pushl %%ebp\n\tint $0x10\n\tpopl %%ebp" : "+a"(ax) : : "memory", "cc");
    return 0;
}
