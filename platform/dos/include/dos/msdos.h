// The DOS layer on DOS itself: files by DOS handle through INT 21h, the text screen through the
// video BIOS (INT 10h), Ctrl-C and Ctrl-Break through an INT 23h handler, critical errors
// through an INT 24h handler that fails the call, and the command tail from the PSP.
// Freestanding: no library, no heap; every buffer is a member of fixed size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "dos/dos.h"

namespace dos {

// DOS's own error number of a call failed through the INT 24h handler's "fail" answer.
inline constexpr int kFailedOnCriticalError = 83;

// The error number of a failed INT 21h call: the number DOS returned, except that a call
// failed by the critical-error handler gives 150 plus the critical-error code it saw.
int DosErrorOfCall(int returned, bool criticalErrorSeen, int criticalErrorCode);

class MsDosFileSystem : public FileSystem {
  public:
    // Room for a name as DOS takes it (a path of up to 127 characters) and its ending zero;
    // a longer name names no file DOS could reach, error 3.
    static constexpr std::size_t kNameCapacity = 128;
    // Handles whose file's full name is kept for IsSameFile: DOS gives a program 20.
    static constexpr int kHandles = 20;

    MsDosFileSystem();

    Status OpenRead(std::string_view name, Handle& handle) override;
    Status StandardInput(Handle& handle) override;
    Status Create(std::string_view name, Handle& handle) override;
    Status Read(Handle handle, std::span<char> buffer, std::size_t& count) override;
    Status Write(Handle handle, std::span<const char> bytes) override;
    Status Close(Handle handle) override;
    bool IsSameFile(Handle handle, std::string_view name) override;

  private:
    // The full name (drive, folders from the root, upper case) of the file a handle was
    // opened on; empty for standard input and handles opened otherwise.
    char fullNames_[kHandles][kNameCapacity];
};

// The text screen through the video BIOS, on the page shown when the run began. A display in
// a graphics mode is switched to the 80-column colour text mode (mode 3) on construction.
// Characters take the colours that stand where they are written; clearing uses the colours
// that stood at the cursor when the run began.
class BiosScreen : public Screen {
  public:
    BiosScreen();

    Status Clear() override;
    Status Place(int column, int row) override;
    Status Write(std::string_view text) override;
    Status EndLine() override;

  private:
    // Moves the cursor to the next row's column 1, scrolling the screen up at the last row.
    void NextRow();
    void ShowCursor() const;

    std::uint8_t page_;
    std::uint8_t attribute_;  // the colours at the cursor when the run began
    int columns_;
    int rows_;
    int column_;  // the cursor, counted from 1
    int row_;
};

// A DOS handle that is already open as a byte stream: 1 for standard output, 2 for standard
// error.
class HandleOutput : public StandardOutput {
  public:
    explicit HandleOutput(std::uint16_t handle) : handle_(handle) {}
    Status Write(std::string_view bytes) override;

  private:
    std::uint16_t handle_;
};

// Installs the INT 23h handler, which ends the run at once with exit code 255 and no report
// on Ctrl-C or Ctrl-Break, and the INT 24h handler, which answers a critical error by failing
// the call so that the program reports it (150 plus the error's code). DOS puts back its own
// handlers when the run ends.
void InstallBreakHandler();

// The command tail that DOS put in the PSP at offset 80h, copied: up to 127 characters.
class CommandLine {
  public:
    CommandLine(int argumentCount, char** arguments);
    std::string_view tail() const { return std::string_view(text_, length_); }
    // The first argument of the tail (FirstArgument): DOS gives no quoting, so it ends at the
    // first blank.
    std::string_view firstArgument() const { return FirstArgument(tail()); }
    // The tail's one argument when it holds exactly one (with blanks around it), else empty.
    std::string_view onlyArgument() const;

  private:
    char text_[127];
    std::size_t length_;
};

// The run's own DOS: its files, the display, standard output and standard error.
struct MsDos {
    MsDos() = default;
    MsDos(const MsDos&) = delete;
    MsDos& operator=(const MsDos&) = delete;

    MsDosFileSystem files;
    BiosScreen screen;
    HandleOutput output{1};
    HandleOutput errors{2};
    Dos dos{files, screen, output, errors};
};

}  // namespace dos
