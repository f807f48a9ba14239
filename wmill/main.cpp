// wmill: rewrites a text file through a dictionary of string replacements.
#include <string>
#include <vector>

#include "console32/console32.h"
#include "wmill/command.h"

int main(int argumentCount, char** argumentValues) {
    std::vector<std::string> arguments;
    try {
        arguments = console32::ProgramArguments(argumentCount, argumentValues);
    } catch (...) {
        return 1;
    }
    return wmill::Run(arguments, console32::SystemFileSystem(), console32::SystemConsole(),
                      wmill::Translation::Scanner, console32::ProcessorCount());
}
