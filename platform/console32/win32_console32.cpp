// The console environment on Windows: files by handle, identity by volume and file index, the
// length of a file on disk (a hint for what to prepare), the console as the standard output
// and standard error handles, where each line ends with CR LF. Names are UTF-8 on
// the logic's side and UTF-16 for the system, so any name the system holds can be used and
// shown: on a console as its letters, in redirected output in the ANSI code page, the bytes a
// Windows program gives its names there. GetLastError is told as a Reason.
#include <windows.h>

#include <bit>
#include <cstdint>
#include <optional>
#include <string>

#include "console32/console32.h"
#include "win32/text.h"

namespace console32 {
namespace {

// A name of the logic, UTF-8, as the system takes it.
std::wstring Name(const std::string& name) {
    return win32::Decode(name, win32::kUtf8);
}

// The failure that GetLastError tells after an operation on the named file (the name is needed
// only to tell a folder from a file that is refused, which Windows gives both as "access
// denied").
Failure FailureOf(DWORD error, const std::string& name = {}) {
    Reason reason = Reason::kOther;
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
            reason = Reason::kNoSuchFile;
            break;
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_DRIVE:
        case ERROR_BAD_NETPATH:
            reason = Reason::kNoSuchFolder;
            break;
        case ERROR_ACCESS_DENIED: {
            const DWORD attributes =
                name.empty() ? INVALID_FILE_ATTRIBUTES : ::GetFileAttributesW(Name(name).c_str());
            reason = attributes != INVALID_FILE_ATTRIBUTES &&
                             (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0
                         ? Reason::kIsAFolder
                         : Reason::kNoPermission;
            break;
        }
        case ERROR_WRITE_PROTECT:
            reason = Reason::kReadOnly;
            break;
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
            reason = Reason::kInUse;
            break;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            reason = Reason::kDiskFull;
            break;
        case ERROR_BROKEN_PIPE:
        case ERROR_NO_DATA:
        case ERROR_PIPE_NOT_CONNECTED:
            reason = Reason::kBrokenPipe;
            break;
        case ERROR_FILENAME_EXCED_RANGE:
            reason = Reason::kNameTooLong;
            break;
        case ERROR_INVALID_NAME:
        case ERROR_BAD_PATHNAME:
            reason = Reason::kBadName;
            break;
        case ERROR_TOO_MANY_OPEN_FILES:
            reason = Reason::kTooManyOpen;
            break;
        case ERROR_CRC:
        case ERROR_SECTOR_NOT_FOUND:
        case ERROR_WRITE_FAULT:
        case ERROR_READ_FAULT:
        case ERROR_GEN_FAILURE:
        case ERROR_IO_DEVICE:
            reason = Reason::kDeviceError;
            break;
        case ERROR_NOT_READY:
            reason = Reason::kNotReady;
            break;
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY:
            reason = Reason::kOutOfMemory;
            break;
        case ERROR_INVALID_HANDLE:
            reason = Reason::kNotOpen;
            break;
        default:
            break;
    }
    return {reason, static_cast<long>(error)};
}

// Keeps GetLastError's reason in `failure` when `succeeded` is false; gives `succeeded`.
bool Noted(bool succeeded, Failure& failure) {
    if (!succeeded) {
        failure = FailureOf(::GetLastError());
    }
    return succeeded;
}

// The most bytes one WriteFile call is given, so that a count always fits its DWORD.
constexpr std::size_t kLargestWrite = 1 << 20;

// Writes all bytes to a handle, going on after partial writes.
bool WriteAll(HANDLE handle, const char* bytes, std::size_t count) {
    while (count > 0) {
        const DWORD asked = static_cast<DWORD>(count < kLargestWrite ? count : kLargestWrite);
        DWORD written = 0;
        if (!::WriteFile(handle, bytes, asked, &written, nullptr)) {
            return false;
        }
        if (written == 0) {
            ::SetLastError(ERROR_DISK_FULL);  // a write that takes nothing is not tried for ever
            return false;
        }
        bytes += written;
        count -= written;
    }
    return true;
}

// An open handle that belongs to one source or sink: closed by Close, which reports how the
// close went, or else when its owner goes.
class OwnedHandle {
  public:
    explicit OwnedHandle(HANDLE handle) : handle_(handle) {}
    ~OwnedHandle() {
        if (handle_ != INVALID_HANDLE_VALUE) {
            ::CloseHandle(handle_);
        }
    }
    OwnedHandle(const OwnedHandle&) = delete;
    OwnedHandle& operator=(const OwnedHandle&) = delete;

    HANDLE get() const { return handle_; }

    bool Close() {
        const HANDLE handle = handle_;
        handle_ = INVALID_HANDLE_VALUE;
        return ::CloseHandle(handle) != 0;
    }

  private:
    HANDLE handle_;
};

class Win32Source final : public ByteSource {
  public:
    explicit Win32Source(HANDLE handle) : handle_(handle) {}

    std::ptrdiff_t Read(char* buffer, std::size_t capacity) override {
        const DWORD asked = static_cast<DWORD>(capacity < kLargestWrite ? capacity : kLargestWrite);
        DWORD count = 0;
        if (!::ReadFile(handle_.get(), buffer, asked, &count, nullptr)) {
            // A pipe whose writer has gone has simply ended.
            const DWORD error = ::GetLastError();
            if (error == ERROR_BROKEN_PIPE) {
                return 0;
            }
            failure_ = FailureOf(error);
            return -1;
        }
        return static_cast<std::ptrdiff_t>(count);
    }

    std::optional<std::uint64_t> Length() override {
        LARGE_INTEGER size{};
        if (::GetFileType(handle_.get()) != FILE_TYPE_DISK ||
            !::GetFileSizeEx(handle_.get(), &size) || size.QuadPart < 0) {
            return std::nullopt;
        }
        return static_cast<std::uint64_t>(size.QuadPart);
    }

    bool Close() override { return Noted(handle_.Close(), failure_); }

    Failure LastFailure() const override { return failure_; }

  private:
    OwnedHandle handle_;
    Failure failure_;
};

class Win32Sink final : public ByteSink {
  public:
    explicit Win32Sink(HANDLE handle) : handle_(handle) {}

    bool Write(const char* bytes, std::size_t count) override {
        return Noted(WriteAll(handle_.get(), bytes, count), failure_);
    }

    bool Close() override { return Noted(handle_.Close(), failure_); }

    Failure LastFailure() const override { return failure_; }

  private:
    OwnedHandle handle_;
    Failure failure_;
};

class Win32FileSystem final : public FileSystem {
  public:
    std::unique_ptr<ByteSource> OpenForReading(const std::string& name, Failure& failure) override {
        const HANDLE handle =
            ::CreateFileW(Name(name).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                          nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle == INVALID_HANDLE_VALUE) {
            failure = FailureOf(::GetLastError(), name);
            return nullptr;
        }
        return std::make_unique<Win32Source>(handle);
    }

    std::unique_ptr<ByteSink> OpenForWriting(const std::string& name, Failure& failure) override {
        const HANDLE handle =
            ::CreateFileW(Name(name).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                          nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle == INVALID_HANDLE_VALUE) {
            failure = FailureOf(::GetLastError(), name);
            return nullptr;
        }
        return std::make_unique<Win32Sink>(handle);
    }

    bool SameFile(const std::string& firstName, const std::string& secondName) override {
        BY_HANDLE_FILE_INFORMATION first{};
        BY_HANDLE_FILE_INFORMATION second{};
        return Identify(firstName, first) && Identify(secondName, second) &&
               first.dwVolumeSerialNumber == second.dwVolumeSerialNumber &&
               first.nFileIndexHigh == second.nFileIndexHigh &&
               first.nFileIndexLow == second.nFileIndexLow;
    }

    std::optional<std::uint64_t> LengthOf(const std::string& name) override {
        WIN32_FILE_ATTRIBUTE_DATA data{};
        if (!::GetFileAttributesExW(Name(name).c_str(), GetFileExInfoStandard, &data) ||
            (data.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) != 0) {
            return std::nullopt;
        }
        return std::uint64_t{data.nFileSizeHigh} << 32 | data.nFileSizeLow;
    }

    std::string ProgramFolder() override {
        std::wstring path(MAX_PATH, L'\0');
        for (;;) {
            const DWORD length =
                ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
            if (length == 0) {
                return {};
            }
            if (length < path.size()) {
                path.resize(length);
                break;
            }
            path.resize(path.size() * 2);  // the path was cut: try again with more room
        }
        const std::size_t separator = path.find_last_of(L"\\/");
        path.resize(separator == std::wstring::npos ? 0 : separator + 1);
        bool lossless = true;
        return win32::Encode(path, win32::kUtf8, '?', lossless);
    }

  private:
    // The volume and file index of an existing file or folder; false when it is missing.
    static bool Identify(const std::string& name, BY_HANDLE_FILE_INFORMATION& information) {
        const HANDLE handle = ::CreateFileW(
            Name(name).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (handle == INVALID_HANDLE_VALUE) {
            return false;
        }
        const bool known = ::GetFileInformationByHandle(handle, &information) != 0;
        ::CloseHandle(handle);
        return known;
    }
};

// Writes the logic's text to a standard handle, each "\n" as the Windows line end CR LF: on a
// console as its letters, redirected in the ANSI code page, where characters that it lacks
// are shown as '?', as Windows shows them.
bool WriteText(DWORD standardHandle, std::string_view text) {
    std::string lines;
    lines.reserve(text.size() + text.size() / 8);
    for (char c : text) {
        if (c == '\n') {
            lines += '\r';
        }
        lines += c;
    }
    const HANDLE output = ::GetStdHandle(standardHandle);
    const std::wstring letters = win32::Decode(lines, win32::kUtf8);
    if (win32::IsConsole(output)) {
        return win32::WriteConsoleText(output, letters);
    }
    bool lossless = true;
    const std::string bytes = win32::Encode(letters, CP_ACP, '?', lossless);
    return WriteAll(output, bytes.data(), bytes.size());
}

// Standard output and standard error.
class Win32Console final : public Console {
  public:
    bool Write(std::string_view text) override {
        return Noted(WriteText(STD_OUTPUT_HANDLE, text), failure_);
    }
    bool WriteError(std::string_view text) override { return WriteText(STD_ERROR_HANDLE, text); }

    Failure LastFailure() const override { return failure_; }

    // The console lists this process alone when it was made for it, as for a double click.
    bool OwnedAlone() override {
        DWORD processes[2];
        return ::GetConsoleProcessList(processes, 2) == 1;
    }

    // Reads lines of the console's own input (whatever standard input is) until one holds the
    // Enter key's line end.
    void WaitForEnter() override {
        const HANDLE input =
            ::CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE,
                          FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
        if (input == INVALID_HANDLE_VALUE) {
            return;
        }
        const OwnedHandle owned(input);
        wchar_t letters[256];
        DWORD count = 0;
        while (::ReadConsoleW(input, letters, 256, &count, nullptr) && count > 0) {
            if (std::wstring_view(letters, count).find(L'\n') != std::wstring_view::npos) {
                return;
            }
        }
    }

  private:
    Failure failure_;  // of standard output
};

}  // namespace

FileSystem& SystemFileSystem() {
    static Win32FileSystem fileSystem;
    return fileSystem;
}

Console& SystemConsole() {
    static Win32Console console;
    return console;
}

std::vector<std::string> ProgramArguments(int, char**) {
    std::vector<std::string> arguments;
    for (const std::wstring& argument : win32::CommandLineArguments()) {
        bool lossless = true;
        arguments.push_back(win32::Encode(argument, win32::kUtf8, '?', lossless));
    }
    return arguments;
}

unsigned ProcessorCount() {
    DWORD_PTR processMask = 0;
    DWORD_PTR systemMask = 0;
    if (!::GetProcessAffinityMask(::GetCurrentProcess(), &processMask, &systemMask) ||
        processMask == 0) {
        return 1;
    }
    return static_cast<unsigned>(std::popcount(static_cast<std::uintptr_t>(processMask)));
}

}  // namespace console32
