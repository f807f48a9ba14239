// A row of the end-to-end failure tables of the DOS tools, shared by the programs and by the
// platforms that add rows of their own.
#pragma once

#include <string>

#include "dos/dos.h"
#include "support/end_to_end.h"

namespace support {

// A run that must end with a DOS run-time error: how the folder is made ready, the argument
// the program gets, the error number and site its report must name, and the line standard
// error must hold (without its CR LF).
struct DosFailure {
    const char* what;
    void (*arrange)(const TemporaryFolder&);
    std::string argument;
    int number;
    dos::Site site;
    std::string errorLine;
};

}  // namespace support
