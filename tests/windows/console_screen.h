// A program run with a console as its standard streams, as a user runs it from a console
// window, and what the console's screen then shows.
#pragma once

#include <windows.h>

#include <filesystem>
#include <string>
#include <vector>

namespace wintest {

// A UTF-8 name as a path.
std::filesystem::path Utf8Path(const std::string& name);

// Runs program with arguments (UTF-8) in folder, its standard output and error a console screen
// of the test's own and its standard input the test's console, and gives what the screen
// shows, its lines joined by LF with their trailing blanks dropped; exitCode, when given, gets
// the exit code. The run is ended when it takes longer than 30 seconds. A failure to make the
// console fails the current test.
std::wstring ShownOnAConsole(const std::string& program, const std::vector<std::string>& arguments,
                             const std::filesystem::path& folder, int* exitCode = nullptr);

// What a run on a console screen that the console showed, as a user's console window shows
// its screen, left there.
struct ShownRun {
    std::wstring shown;       // the screen's text, as ShownOnAConsole gives it
    int exitCode = -1;        // -1 when it could not be had
    bool shownAgain = false;  // the console shows that screen again after the run
};

// Runs program as ShownOnAConsole does, on a screen that holds firstLine and that the console
// shows while the run starts; the console's screen from before is shown again afterwards.
ShownRun RunOnAShownConsole(const std::string& program, const std::vector<std::string>& arguments,
                            const std::filesystem::path& folder, const std::wstring& firstLine);

}  // namespace wintest
