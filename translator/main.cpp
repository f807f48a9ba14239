// wmill: rewrites a text file through a dictionary of string replacements.
#include <string>
#include <vector>

#include "command.h"
#include "console32.h"

int main(int argumentCount, char** argumentValues) {
    std::vector<std::string> arguments;
    try {
        arguments.assign(argumentValues + (argumentCount > 0 ? 1 : 0),
                         argumentValues + argumentCount);
    } catch (...) {
        return 1;
    }
    return wmill::RunWordmill(arguments, console32::SystemFileSystem(), console32::SystemConsole());
}
