// The wmill command: banner, arguments, dictionary, files, translation, progress.
#pragma once

#include <span>
#include <string>

#include "console32.h"

namespace wmill {

// Runs the command on its arguments (without the program name): `filename outfname
// dictname [r]`. Writes every message to `console` and returns the exit status: 0
// after a full run, 1 after every early end (usage, a file that cannot be opened,
// read or written, input and output being one file, memory running out).
int RunWordmill(std::span<const std::string> arguments, console32::FileSystem& files,
                console32::Console& console);

}  // namespace wmill
