// A stand-in for KBDXLAT that must never be loaded by chance: it says so on standard output and
// ends the process at once with kPlantedExitCode as soon as the loader starts it. The tests put
// it where a user might stand, to see that kbdhost never takes it without being told to.
#include <unistd.h>

#include <cstdint>

#include "win16/api.h"

namespace {

constexpr int kPlantedExitCode = 42;

}  // namespace

extern "C" {

std::int16_t LIBMAIN(HINSTANCE, WORD, WORD, LPSTR) {
    static const char kSaid[] = "planted library loaded\n";
    (void)!::write(1, kSaid, sizeof kSaid - 1);
    ::_exit(kPlantedExitCode);
}

std::int16_t WEP(std::int16_t) {
    return 1;
}

void SETHOOKS(HWND) {}

void REMOVEHOOKS() {}

}  // extern "C"
