// Text as the Windows programs exchange it with the system: their command line in UTF-16,
// names and console text converted between UTF-16 and the 8-bit form their logic works in.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace win32 {

// The code pages the programs' logic holds its text in.
constexpr unsigned kUtf8 = 65001;
constexpr unsigned kDosCyrillic = 866;

// The bytes in codePage as UTF-16. Bytes that are no text in codePage (a broken UTF-8
// sequence) come out as U+FFFD, so a name made of them names no existing file.
std::wstring Decode(std::string_view bytes, unsigned codePage);

// The UTF-16 text in codePage. A character that codePage lacks becomes replacement (one byte),
// and then lossless is set false.
std::string Encode(std::wstring_view text, unsigned codePage, char replacement, bool& lossless);

// The arguments of the process's command line after the program name, as the system's own
// rules split the UTF-16 command line.
std::vector<std::wstring> CommandLineArguments();

// Tells whether the handle is a console screen, where text is written as UTF-16 letters.
bool IsConsole(void* handle);

// Writes all of text to the console screen handle; false when any of it could not be written.
bool WriteConsoleText(void* handle, std::wstring_view text);

}  // namespace win32
