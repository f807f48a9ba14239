// The ne-write command: reads the module definition, the two segments and the symbol file that
// its arguments name, and writes the NE file.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace ne {

// Runs the command with arguments (without the program's name). Gives the exit code: 0 once
// the output is complete on disk, 1 after a message (naming the file and line or the symbol, or
// the wrong argument with the usage) with no output file left behind.
int RunNeWrite(const std::vector<std::string>& arguments, std::ostream& errors);

}  // namespace ne
