// The end of a DOS tool's screen: the last clear, the user's screen given back, and where the
// run was drawn aside (a terminal's alternate screen, a console screen buffer of the
// program's) the line that says what the run wrote, since its own screen has vanished.
//
// Nothing here allocates or throws, so the same code serves a freestanding build.
#pragma once

#include <cstdint>
#include <string_view>

#include "dos/dos.h"

namespace dos {

// What a run wrote, for its closing line.
struct RunSummary {
    std::string_view program;     // the program's name, which begins the line
    std::string_view outputName;  // the file written, as the run named it
    std::uint64_t lines = 0;      // the lines written to it
};

// Writes "PROGRAM: wrote "NAME", N lines." and CR LF to standard output ("1 line." for one).
// Gives the first failed write's error; the line may then stand in part.
Status WriteRunSummary(const Dos& dos, const RunSummary& summary);

// Ends the run's screen as one step: clears it, gives the user's screen back (Screen::Leave)
// and, when the screen is drawn aside (Screen::DrawsAside), writes the summary. On DOS this
// is the clear alone. Gives the first failure; what follows it is not done, except that the
// run's own screen is gone once Leave was called.
Status EndScreen(const Dos& dos, const RunSummary& summary);

}  // namespace dos
