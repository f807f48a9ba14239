// The DOS layer on a POSIX operating system: files by file descriptor, the terminal as the
// text screen, and Ctrl-C.
#pragma once

#include <cstdint>
#include <string_view>

#include "dos/dos.h"

namespace dos {

// The DOS error number for an operating-system error (an errno value). folderExists tells,
// for a name that names nothing, whether its folder part exists: file not found (2) when it
// does, path not found (3) when it does not.
int DosErrorFromErrno(int error, bool folderExists);

// True when the folder part of name (all before its last "/", or the current folder when it
// has none) is an existing folder.
bool FolderPartExists(std::string_view name);

// True when the locale settings (LC_ALL, else LC_CTYPE, else LANG; the first one set) ask
// for UTF-8.
bool LocaleIsUtf8(const char* lcAll, const char* lcCtype, const char* lang);

class PosixFileSystem : public FileSystem {
  public:
    Status OpenRead(std::string_view name, Handle& handle) override;
    Status StandardInput(Handle& handle) override;
    Status Create(std::string_view name, Handle& handle) override;
    Status Read(Handle handle, std::span<char> buffer, std::size_t& count) override;
    Status Write(Handle handle, std::span<const char> bytes) override;
    Status Close(Handle handle) override;
    bool IsSameFile(Handle handle, std::string_view name) override;
};

// The system's monotonic clock, which no change of the date moves, in the system's ticks of
// a few milliseconds (CLOCK_MONOTONIC_COARSE where there is one). Should the system refuse to
// read it, it stands still at 0.
class MonotonicClock : public Clock {
  public:
    std::uint64_t Milliseconds() override;
};

// What a terminal is sent to take its alternate screen (the xterm private mode 1049, which
// also keeps the cursor) and hide the cursor, and to show the cursor and give the user's
// screen back. Leaving begins with CAN (0x18), which ends a sequence that Ctrl-C cut short,
// so that the terminal reads what follows as sequences of their own.
inline constexpr std::string_view kEnterAlternateScreen = "\x1b[?1049h\x1b[?25l";
inline constexpr std::string_view kLeaveAlternateScreen = "\x18\x1b[?25h\x1b[?1049l";

// The text screen drawn on a terminal with VT/ANSI sequences, on its alternate screen: the
// first drawing takes it, Leave (or the end of the object, or Ctrl-C) gives the user's screen
// back. When the descriptor is not a terminal nothing is drawn, every operation succeeds and
// the screen is never drawn aside. With a UTF-8 locale the code page 866 bytes are shown as
// their letters in UTF-8, otherwise they are sent as they are.
class TerminalScreen : public Screen {
  public:
    explicit TerminalScreen(int descriptor);
    TerminalScreen(int descriptor, bool drawing, bool utf8);
    ~TerminalScreen() override;
    TerminalScreen(const TerminalScreen&) = delete;
    TerminalScreen& operator=(const TerminalScreen&) = delete;

    Status Clear() override;
    Status Place(int column, int row) override;
    Status Write(std::string_view text) override;
    Status EndLine() override;
    Status Leave() override;
    bool DrawsAside() const override { return drawing_; }
    Clock* RedrawClock() override { return drawing_ ? &clock_ : nullptr; }

  private:
    // Sends bytes to the terminal, taking its alternate screen first when the run has none.
    Status Send(std::string_view bytes);

    int descriptor_;
    bool drawing_;
    bool utf8_;
    bool aside_ = false;  // the alternate screen stands, the user's screen kept by the terminal
    MonotonicClock clock_;
};

// A descriptor as a byte stream. Given the run's screen, a write first gives the user's screen
// back (Screen::Leave), so that nothing written to the same terminal vanishes with the
// alternate screen.
class DescriptorOutput : public StandardOutput {
  public:
    explicit DescriptorOutput(int descriptor, Screen* screen = nullptr)
        : descriptor_(descriptor), screen_(screen) {}
    Status Write(std::string_view bytes) override;

  private:
    int descriptor_;
    Screen* screen_;
};

// Makes Ctrl-C (SIGINT) end the run at once with exit code 255 and no report, the terminal's
// alternate screen left first when a TerminalScreen has taken it. SIGTERM, SIGQUIT and SIGHUP
// end the run as they always did, the alternate screen left first too; one that the run was
// started to ignore stays ignored.
void InstallBreakHandler();

// The process's own DOS: its files, its terminal on standard output, its standard output and
// standard error, both of which give the user's screen back before they write. Making it makes
// SIGPIPE ignored, so that a write to a pipe without reader fails as error 109.
struct PosixDos {
    PosixDos();
    PosixDos(const PosixDos&) = delete;
    PosixDos& operator=(const PosixDos&) = delete;

    PosixFileSystem files;
    TerminalScreen screen;
    DescriptorOutput output;
    DescriptorOutput errors;
    Dos dos{files, screen, output, errors};
};

}  // namespace dos
