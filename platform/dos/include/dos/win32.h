// The DOS layer on Windows: files by Windows handle under their UTF-16 names, the Windows
// console as the text screen, and Ctrl-C through a console control handler. Windows keeps the DOS
// error numbers for file operations, so a failed call reports GetLastError()'s value itself.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "dos/dos.h"

namespace dos {

// The DOS error number for a Windows error code (a GetLastError() value): the code itself
// where it is one of the numbers a DOS tool reports (1 to 255), else 162, the general failure.
int DosErrorFromWindowsError(unsigned long error);

// The DOS error number of a failed write: a full disk is what DOS reports as a short write,
// 101; a pipe without reader (ERROR_BROKEN_PIPE or ERROR_NO_DATA) is 109; any other code as
// DosErrorFromWindowsError gives it.
int DosErrorOfWrite(unsigned long error);

class Win32FileSystem : public FileSystem {
  public:
    Win32FileSystem();
    ~Win32FileSystem() override;
    Win32FileSystem(const Win32FileSystem&) = delete;
    Win32FileSystem& operator=(const Win32FileSystem&) = delete;

    Status OpenRead(std::string_view name, Handle& handle) override;
    Status StandardInput(Handle& handle) override;
    Status Create(std::string_view name, Handle& handle) override;
    Status Read(Handle handle, std::span<char> buffer, std::size_t& count) override;
    Status Write(Handle handle, std::span<const char> bytes) override;
    Status Close(Handle handle) override;
    bool IsSameFile(Handle handle, std::string_view name) override;

  private:
    // The DOS handles are indexes into this table of Windows handles; a closed one is null.
    // Handle 0 is standard input, which is never closed here.
    Handle Keep(void* windowsHandle);
    void* Find(Handle handle) const;

    std::vector<void*> handles_;
};

// The system's tick count (GetTickCount64), which no change of the date moves.
class TickClock : public Clock {
  public:
    std::uint64_t Milliseconds() override;
};

// The text screen drawn on the Windows console that standard output is, on a console screen
// buffer of the run's own: the first drawing makes it and shows it in the console's window,
// Leave (or the end of the object, or Ctrl-C) shows again the buffer that was shown before.
// Positions are counted from the top left of the window. When standard output is no console
// (a file or a pipe) nothing is drawn, every operation succeeds and the screen is never drawn
// aside. Code page 866 bytes are shown as their letters whatever the console's own code page.
class ConsoleScreen : public Screen {
  public:
    ConsoleScreen();
    ~ConsoleScreen() override;
    ConsoleScreen(const ConsoleScreen&) = delete;
    ConsoleScreen& operator=(const ConsoleScreen&) = delete;

    Status Clear() override;
    Status Place(int column, int row) override;
    Status Write(std::string_view text) override;
    Status EndLine() override;
    Status Leave() override;
    bool DrawsAside() const override { return console_ != nullptr; }
    Clock* RedrawClock() override { return console_ != nullptr ? &clock_ : nullptr; }

  private:
    // Makes the run's own screen buffer and shows it, unless it stands already.
    Status Take();

    void* console_;         // standard output's console screen buffer, or null when it is none
    void* own_ = nullptr;   // the run's own screen buffer while it stands
    void* user_ = nullptr;  // the buffer the console showed before, shown again at Leave
    TickClock clock_;
};

// Standard output, or standard error. Given the run's screen, a write first gives the user's
// screen back (Screen::Leave), so that what is written is seen at once.
class HandleOutput : public StandardOutput {
  public:
    enum class Stream { kOutput, kError };
    explicit HandleOutput(Stream stream, Screen* screen = nullptr)
        : stream_(stream), screen_(screen) {}
    Status Write(std::string_view bytes) override;

  private:
    Stream stream_;
    Screen* screen_;
};

// The arguments of the run, read from the UTF-16 command line, each in code page 866, the DOS
// tools' own. A character that code page 866 lacks becomes '?', which no Windows name may
// hold, so that opening such a name fails with error 123 (invalid name) instead of reaching
// another file. The file system above takes names in code page 866 back to UTF-16.
class CommandLine {
  public:
    CommandLine(int argumentCount, char** arguments);
    // The first argument whole, as the command line quoted it (blanks included); empty when
    // there is none. Further arguments are not looked at.
    std::string_view firstArgument() const { return firstArgument_; }
    // The argument when there is exactly one, else empty.
    std::string_view onlyArgument() const { return onlyArgument_; }

  private:
    std::string firstArgument_;
    std::string onlyArgument_;
};

// Makes Ctrl-C and Ctrl-Break end the run at once with exit code 255 and no report, the
// console's buffer from before the run shown again first when a ConsoleScreen has its own.
void InstallBreakHandler();

// True when the console is this process's alone: Windows made it for the program, as when it
// is started by a double click, and it closes when the program ends.
bool OwnsConsoleAlone();

// Says on standard output that Enter closes the window and waits for a line of the console;
// returns at once when standard input is no console or cannot be read.
void WaitForEnter(const Dos& dos);

// The process's own DOS: its files, the console, its standard output and standard error, both
// of which give the user's screen back before they write.
struct Win32Dos {
    Win32Dos() = default;
    Win32Dos(const Win32Dos&) = delete;
    Win32Dos& operator=(const Win32Dos&) = delete;

    Win32FileSystem files;
    ConsoleScreen screen;
    HandleOutput output{HandleOutput::Stream::kOutput, &screen};
    HandleOutput errors{HandleOutput::Stream::kError, &screen};
    Dos dos{files, screen, output, errors};
};

}  // namespace dos
