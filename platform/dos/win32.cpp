// The DOS layer on 32-bit Windows. This is the only source of the layer that touches the
// operating system when built for Windows.
#include "dos/win32.h"

#include <windows.h>

#include <atomic>
#include <string>

#include "win32/text.h"

namespace dos {

int DosErrorFromWindowsError(unsigned long error) {
    // The report shows three digits and DOS exit codes are 8 bits: larger codes have no DOS
    // number of their own.
    return error >= 1 && error <= 255 ? static_cast<int>(error) : kGeneralFailure;
}

int DosErrorOfWrite(unsigned long error) {
    if (error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL) {
        return kDiskWriteFault;
    }
    // Windows tells a pipe whose reader has gone by either code, as the pipe was closing or
    // already closed; both are the one broken pipe.
    if (error == ERROR_BROKEN_PIPE || error == ERROR_NO_DATA) {
        return kBrokenPipe;
    }
    return DosErrorFromWindowsError(error);
}

namespace {

// The error number of the call that just failed.
Status LastError() {
    return Status{DosErrorFromWindowsError(GetLastError())};
}

// The most bytes one ReadFile or WriteFile call is given, so that a count fits its DWORD.
constexpr std::size_t kLargestTransfer = 1 << 20;

// Writes all the bytes to a Windows handle; a write that stops short is error 101.
Status WriteAll(HANDLE handle, const char* bytes, std::size_t size) {
    while (size > 0) {
        const DWORD asked = static_cast<DWORD>(size < kLargestTransfer ? size : kLargestTransfer);
        DWORD written = 0;
        if (!WriteFile(handle, bytes, asked, &written, nullptr)) {
            return Status{DosErrorOfWrite(GetLastError())};
        }
        if (written == 0) {
            return Status{kDiskWriteFault};
        }
        bytes += written;
        size -= written;
    }
    return Status::Ok();
}

// A name of the logic, in code page 866, as the system takes it.
std::wstring Name(std::string_view name) {
    return win32::Decode(name, win32::kDosCyrillic);
}

// The volume and file index of an open file; false when Windows cannot tell them.
bool Identify(HANDLE handle, BY_HANDLE_FILE_INFORMATION& information) {
    return GetFileInformationByHandle(handle, &information) != 0;
}

}  // namespace

Win32FileSystem::Win32FileSystem() : handles_{GetStdHandle(STD_INPUT_HANDLE)} {}

Win32FileSystem::~Win32FileSystem() {
    // Files a failed run left open are the operating system's to close, as on DOS; closing
    // them here changes nothing that a run could see.
}

Handle Win32FileSystem::Keep(void* windowsHandle) {
    for (std::size_t i = 1; i < handles_.size(); ++i) {
        if (handles_[i] == nullptr) {
            handles_[i] = windowsHandle;
            return static_cast<Handle>(i);
        }
    }
    handles_.push_back(windowsHandle);
    return static_cast<Handle>(handles_.size() - 1);
}

void* Win32FileSystem::Find(Handle handle) const {
    if (handle < 0 || static_cast<std::size_t>(handle) >= handles_.size()) {
        return nullptr;
    }
    return handles_[static_cast<std::size_t>(handle)];
}

Status Win32FileSystem::OpenRead(std::string_view name, Handle& handle) {
    // A folder cannot be opened this way: Windows gives access denied (5), as DOS does.
    const HANDLE file =
        CreateFileW(Name(name).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return LastError();
    }
    handle = Keep(file);
    return Status::Ok();
}

Status Win32FileSystem::StandardInput(Handle& handle) {
    handle = 0;
    return Status::Ok();
}

Status Win32FileSystem::Create(std::string_view name, Handle& handle) {
    const HANDLE file = CreateFileW(Name(name).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                    CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return LastError();
    }
    handle = Keep(file);
    return Status::Ok();
}

Status Win32FileSystem::Read(Handle handle, std::span<char> buffer, std::size_t& count) {
    const HANDLE file = Find(handle);
    if (file == nullptr) {
        return Status{ERROR_INVALID_HANDLE};
    }
    const DWORD asked =
        static_cast<DWORD>(buffer.size() < kLargestTransfer ? buffer.size() : kLargestTransfer);
    DWORD got = 0;
    if (!ReadFile(file, buffer.data(), asked, &got, nullptr)) {
        // A pipe whose writing end has gone has simply ended.
        if (GetLastError() == ERROR_BROKEN_PIPE) {
            count = 0;
            return Status::Ok();
        }
        return LastError();
    }
    count = got;
    return Status::Ok();
}

Status Win32FileSystem::Write(Handle handle, std::span<const char> bytes) {
    const HANDLE file = Find(handle);
    if (file == nullptr) {
        return Status{ERROR_INVALID_HANDLE};
    }
    return WriteAll(file, bytes.data(), bytes.size());
}

Status Win32FileSystem::Close(Handle handle) {
    const HANDLE file = Find(handle);
    if (file == nullptr) {
        return Status{ERROR_INVALID_HANDLE};
    }
    if (handle == 0) {
        return Status::Ok();  // standard input stays the process's
    }
    // The handle is gone after CloseHandle even when it reports a failure, so it is never
    // closed twice.
    handles_[static_cast<std::size_t>(handle)] = nullptr;
    if (!CloseHandle(file)) {
        return LastError();
    }
    return Status::Ok();
}

bool Win32FileSystem::IsSameFile(Handle handle, std::string_view name) {
    const HANDLE file = Find(handle);
    BY_HANDLE_FILE_INFORMATION opened{};
    if (file == nullptr || !Identify(file, opened)) {
        return false;
    }
    const HANDLE named =
        CreateFileW(Name(name).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (named == INVALID_HANDLE_VALUE) {
        return false;
    }
    BY_HANDLE_FILE_INFORMATION other{};
    const bool known = Identify(named, other);
    CloseHandle(named);
    return known && opened.dwVolumeSerialNumber == other.dwVolumeSerialNumber &&
           opened.nFileIndexHigh == other.nFileIndexHigh &&
           opened.nFileIndexLow == other.nFileIndexLow;
}

std::uint64_t TickClock::Milliseconds() {
    return GetTickCount64();
}

namespace {

// The buffer that Ctrl-C must show again before the run ends, null when the console shows
// its own: the handler runs on a thread of its own, so it is read atomically.
std::atomic<HANDLE> userScreenBuffer{nullptr};

}  // namespace

ConsoleScreen::ConsoleScreen() : console_(nullptr) {
    const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    if (output != nullptr && output != INVALID_HANDLE_VALUE && GetConsoleMode(output, &mode)) {
        console_ = output;
    }
}

ConsoleScreen::~ConsoleScreen() {
    // A run that did not leave (a failure whose report could not be written) still ends on
    // the user's buffer; there is no one left to tell of a failure here.
    (void)Leave();
}

Status ConsoleScreen::Take() {
    if (own_ != nullptr) {
        return Status::Ok();
    }
    // CONOUT$ is the buffer the console shows now: standard output's, or another one when
    // standard output is a buffer that is not shown.
    const HANDLE user =
        CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    if (user == INVALID_HANDLE_VALUE) {
        return LastError();
    }
    const HANDLE own =
        CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, CONSOLE_TEXTMODE_BUFFER, nullptr);
    if (own == INVALID_HANDLE_VALUE) {
        const Status failed = LastError();
        CloseHandle(user);
        return failed;
    }
    // Kept before the buffer is shown, so that Leave and Ctrl-C show the user's again even
    // when showing it fails halfway.
    user_ = user;
    own_ = own;
    userScreenBuffer.store(user);
    if (!SetConsoleActiveScreenBuffer(own)) {
        return LastError();
    }
    return Status::Ok();
}

Status ConsoleScreen::Leave() {
    if (own_ == nullptr) {
        return Status::Ok();
    }
    const bool shown = SetConsoleActiveScreenBuffer(user_) != 0;
    const Status status = shown ? Status::Ok() : LastError();
    userScreenBuffer.store(nullptr);
    // Closing the handles changes nothing the user sees: the buffer is shown or not already.
    CloseHandle(own_);
    CloseHandle(user_);
    own_ = nullptr;
    user_ = nullptr;
    return status;
}

namespace {

// The console's window, whose top-left cell is column 1, row 1; false when it cannot be had.
bool ConsoleWindow(HANDLE console, CONSOLE_SCREEN_BUFFER_INFO& information) {
    return GetConsoleScreenBufferInfo(console, &information) != 0;
}

}  // namespace

Status ConsoleScreen::Clear() {
    if (console_ == nullptr) {
        return Status::Ok();
    }
    if (Status s = Take(); !s.ok()) {
        return s;
    }
    CONSOLE_SCREEN_BUFFER_INFO information;
    if (!ConsoleWindow(own_, information)) {
        return LastError();
    }
    const SMALL_RECT window = information.srWindow;
    const DWORD width = static_cast<DWORD>(window.Right - window.Left + 1);
    for (SHORT row = window.Top; row <= window.Bottom; ++row) {
        const COORD start{window.Left, row};
        DWORD done = 0;
        if (!FillConsoleOutputCharacterW(own_, L' ', width, start, &done) ||
            !FillConsoleOutputAttribute(own_, information.wAttributes, width, start, &done)) {
            return LastError();
        }
    }
    if (!SetConsoleCursorPosition(own_, COORD{window.Left, window.Top})) {
        return LastError();
    }
    return Status::Ok();
}

Status ConsoleScreen::Place(int column, int row) {
    if (console_ == nullptr) {
        return Status::Ok();
    }
    if (Status s = Take(); !s.ok()) {
        return s;
    }
    CONSOLE_SCREEN_BUFFER_INFO information;
    if (!ConsoleWindow(own_, information)) {
        return LastError();
    }
    const COORD cell{static_cast<SHORT>(information.srWindow.Left + column - 1),
                     static_cast<SHORT>(information.srWindow.Top + row - 1)};
    if (!SetConsoleCursorPosition(own_, cell)) {
        return LastError();
    }
    return Status::Ok();
}

Status ConsoleScreen::Write(std::string_view text) {
    if (console_ == nullptr || text.empty()) {
        return Status::Ok();
    }
    if (Status s = Take(); !s.ok()) {
        return s;
    }
    // The letters of code page 866, whatever code page the console itself shows.
    const int size = static_cast<int>(text.size());
    std::wstring letters(text.size(), L'\0');
    const int converted = MultiByteToWideChar(866, 0, text.data(), size, letters.data(), size);
    if (converted != size) {
        return LastError();
    }
    DWORD written = 0;
    if (!WriteConsoleW(own_, letters.data(), static_cast<DWORD>(converted), &written, nullptr)) {
        return LastError();
    }
    if (written != static_cast<DWORD>(converted)) {
        return Status{kDiskWriteFault};
    }
    return Status::Ok();
}

Status ConsoleScreen::EndLine() {
    if (console_ == nullptr) {
        return Status::Ok();
    }
    if (Status s = Take(); !s.ok()) {
        return s;
    }
    DWORD written = 0;
    if (!WriteConsoleW(own_, L"\r\n", 2, &written, nullptr)) {
        return LastError();
    }
    return written == 2 ? Status::Ok() : Status{kDiskWriteFault};
}

Status HandleOutput::Write(std::string_view bytes) {
    if (screen_ != nullptr) {
        // The write goes ahead whatever came of this: the run checks its own Leave at its end.
        (void)screen_->Leave();
    }
    const HANDLE output =
        GetStdHandle(stream_ == Stream::kError ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
    // On a console the code page 866 bytes are shown as their letters, as on the screen;
    // redirected, they go out as they are.
    if (win32::IsConsole(output)) {
        return win32::WriteConsoleText(output, win32::Decode(bytes, win32::kDosCyrillic))
                   ? Status::Ok()
                   : LastError();
    }
    return WriteAll(output, bytes.data(), bytes.size());
}

CommandLine::CommandLine(int, char**) {
    const std::vector<std::wstring> arguments = win32::CommandLineArguments();
    if (arguments.empty()) {
        return;
    }
    bool lossless = true;
    firstArgument_ = win32::Encode(arguments[0], win32::kDosCyrillic, '?', lossless);
    if (arguments.size() == 1) {
        onlyArgument_ = firstArgument_;
    }
}

namespace {

BOOL WINAPI EndOnBreak(DWORD event) {
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) {
        if (const HANDLE user = userScreenBuffer.load(); user != nullptr) {
            // Nothing is left to tell of a failure: the run ends either way.
            (void)SetConsoleActiveScreenBuffer(user);
        }
        ExitProcess(kBreakExitCode);
    }
    return FALSE;  // closing the console or ending the session: the system's default
}

}  // namespace

bool OwnsConsoleAlone() {
    DWORD processes[2];
    return GetConsoleProcessList(processes, 2) == 1;
}

void WaitForEnter(const Dos& dos) {
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    if (!win32::IsConsole(input)) {
        return;
    }
    // Said before the wait; a window that cannot show it still closes on Enter.
    (void)dos.output.Write("Press Enter to close this window.\r\n");
    // The console gives its input a line at a time: the read returns once Enter is pressed.
    char line[256];
    DWORD got = 0;
    while (ReadFile(input, line, sizeof line, &got, nullptr) && got > 0 &&
           std::string_view(line, got).find('\n') == std::string_view::npos) {
    }
}

void InstallBreakHandler() {
    // SetConsoleCtrlHandler fails only for an invalid handler, which this is not.
    (void)SetConsoleCtrlHandler(EndOnBreak, TRUE);
    // A program started with Ctrl-C ignored gets it back: the run must end on it.
    (void)SetConsoleCtrlHandler(nullptr, FALSE);
}

}  // namespace dos
