// The DOS layer on a POSIX operating system: files by file descriptor, the terminal as the
// text screen, and Ctrl-C.
#pragma once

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

// The text screen drawn on a terminal with VT/ANSI sequences. When the descriptor is not a
// terminal nothing is drawn and every operation succeeds. With a UTF-8 locale the code page
// 866 bytes are shown as their letters in UTF-8, otherwise they are sent as they are.
class TerminalScreen : public Screen {
  public:
    explicit TerminalScreen(int descriptor);
    TerminalScreen(int descriptor, bool drawing, bool utf8);

    Status Clear() override;
    Status Place(int column, int row) override;
    Status Write(std::string_view text) override;
    Status EndLine() override;

  private:
    Status Send(std::string_view bytes);

    int descriptor_;
    bool drawing_;
    bool utf8_;
};

class DescriptorOutput : public StandardOutput {
  public:
    explicit DescriptorOutput(int descriptor) : descriptor_(descriptor) {}
    Status Write(std::string_view bytes) override;

  private:
    int descriptor_;
};

// Makes Ctrl-C (SIGINT) end the run at once with exit code 255 and no report.
void InstallBreakHandler();

// The process's own DOS: its files, its terminal on standard output, its standard output and
// standard error. Making it makes SIGPIPE ignored, so that a write to a pipe without reader
// fails as error 109.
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
