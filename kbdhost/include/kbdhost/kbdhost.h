// kbdhost: the host that a user runs to let KBDXLAT convert a text. It loads the library through
// the simulated system's loader, gives it a window, puts a text on the clipboard, types a key
// script on the keyboard and takes the clipboard's text back.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "win16/api.h"

namespace kbdhost {

// One key event of a script.
struct KeyStroke {
    enum class Action { Down, Up, Repeat };
    WPARAM key;  // virtual key
    Action action;
    std::int16_t code;  // hook code
    bool operator==(const KeyStroke&) const = default;
};

// The gesture: Ctrl down, Insert down, Insert up, Insert down, Insert up, Ctrl up.
std::vector<KeyStroke> DefaultScript();

// Reads a script: events separated by commas or white space, each KEY:ACTION or
// KEY:ACTION:CODE. KEY is ctrl, insert, one letter or digit (its capital's virtual key) or a
// number; ACTION is down, up or repeat; CODE is a number from -32768 to 32767, action (0) or
// noremove (3), 0 when left out. On a fault returns false and says why in error.
bool ParseScript(const std::string& text, std::vector<KeyStroke>& script, std::string& error);

// Writes an event as a script writes it, e.g. "insert:down:0".
std::string DescribeKeyStroke(const KeyStroke& stroke);

// The key event flags (lParam) that a keyboard driver gives for an event.
LPARAM KeyFlags(KeyStroke::Action action);

// The library that kbdhost loads when --library names none.
inline constexpr char kDefaultLibrary[] = "KBDXLAT.so";

// Where the default library is looked for, relative to kbdhost's own folder: beside kbdhost
// (the build), then in the installed tree's library folder.
inline constexpr char kInstalledLibraryFolder[] = "../lib/cyrtools";

struct Options {
    std::string library;  // the file named by --library; empty: the default library
    std::vector<KeyStroke> script = DefaultScript();
    UINT secondFormat = 0;  // 0: the text alone
    bool report = false;
    bool help = false;
};

// The files a job tries to load, in order, for a program in programFolder: the file that
// --library names, exactly (a name without a folder stands in the current folder, like any
// file named on a command line); by default KBDXLAT.so beside the program, then in
// kInstalledLibraryFolder. The current folder is never searched for the default library, so
// a library that lies wherever the user happens to stand is never loaded by chance.
std::vector<std::filesystem::path> LibraryCandidates(const Options& options,
                                                     const std::filesystem::path& programFolder);

// Reads the command line (without the program name). On a fault returns false and says why.
bool ParseArguments(const std::vector<std::string>& arguments, Options& options,
                    std::string& error);

// The text of --help.
const char* Usage();

// Runs one job on input. On success output holds the clipboard's text at the end (without its
// zero byte) and report the report lines asked for. On a failure returns false with the reason
// in error; nothing is then left loaded, hooked or open. An input that holds a zero byte is
// refused, since a clipboard text ends at its first zero byte and the rest would be lost.
bool Run(const Options& options, const std::string& input, std::string& output, std::string& report,
         std::string& error);

}  // namespace kbdhost
