// The wmill command: banner, arguments, dictionary, files, translation, progress.
#pragma once

#include <span>
#include <string>

#include "console32/console32.h"
#include "wmill/tree.h"

namespace wmill {

// Runs the command on its arguments (without the program name): `filename outfname
// dictname [r]`. Writes every message to `console` and returns the exit status: 0
// after a full run, 1 after every early end (usage, a file that cannot be opened,
// read or written, input and output being one file, memory running out). Every early end
// but the usage also writes one line to standard error naming the file and the reason. The
// input is opened before the output, so an input that cannot be opened leaves the output
// untouched. A command line of the one word --help (or /? on Windows) or --version writes the
// usage lines or the version alone and returns 0 (1 when the console write fails). No
// arguments on a console that is the program's alone (a double click) add an explanation
// and a wait for Enter to the usage.
//
// The translation is done by the Scanner compiled from the tree; tests can ask for the
// walk down the tree itself, which defines the result, to compare the two whole runs.
// The program always uses the scanner: its command line has no room for a switch.
// With the scanner, up to `threads` threads translate a long text's blocks at once (the
// program gives the number of processors it may run on).
enum class Translation { Scanner, TreeWalk };
int Run(std::span<const std::string> arguments, console32::FileSystem& files,
        console32::Console& console, Translation translation = Translation::Scanner,
        unsigned threads = 1);

// The same, with the dictionary loaded into `tree`, which must be empty. With the
// scanner, the tree is emptied once the scanner is compiled from it.
int Run(std::span<const std::string> arguments, console32::FileSystem& files,
        console32::Console& console, Tree& tree, Translation translation, unsigned threads = 1);

}  // namespace wmill
