// wmill: rewrites a text file through a dictionary of string replacements.
#include <string>
#include <vector>

#include "console32/console32.h"
#include "wmill/command.h"
#include "wmill/tree.h"

int main(int argumentCount, char** argumentValues) {
    // The dictionary lives until the process ends and is never torn down (the end of the
    // process releases it at once); the static pointer keeps it reachable for leak checkers.
    static wmill::Tree* dictionary = nullptr;
    std::vector<std::string> arguments;
    try {
        arguments = console32::ProgramArguments(argumentCount, argumentValues);
        dictionary = new wmill::Tree;
    } catch (...) {
        return 1;
    }
    return wmill::Run(arguments, console32::SystemFileSystem(), console32::SystemConsole(),
                      *dictionary, wmill::Translation::Scanner, console32::ProcessorCount());
}
