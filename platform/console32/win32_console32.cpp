// The console environment on Windows: files by handle, identity by volume and file index, the
// length of a file on disk (a hint for what to prepare), the console as the standard output
// and standard error handles, where each line ends with CR LF. Names are UTF-8 on
// the logic's side and UTF-16 for the system, so any name the system holds can be used and
// shown: on a console as its letters, in redirected output in the ANSI code page, the bytes a
// Windows program gives its names there.
#include <windows.h>

#include <bit>
#include <cstdint>
#include <optional>
#include <string>

#include "console32/console32.h"
#include "win32/text.h"

namespace console32 {
namespace {

// The most bytes one WriteFile call is given, so that a count always fits its DWORD.
constexpr std::size_t kLargestWrite = 1 << 20;

// Writes all bytes to a handle, going on after partial writes.
bool WriteAll(HANDLE handle, const char* bytes, std::size_t count) {
    while (count > 0) {
        const DWORD asked = static_cast<DWORD>(count < kLargestWrite ? count : kLargestWrite);
        DWORD written = 0;
        if (!::WriteFile(handle, bytes, asked, &written, nullptr) || written == 0) {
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
            return ::GetLastError() == ERROR_BROKEN_PIPE ? 0 : -1;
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

    bool Close() override { return handle_.Close(); }

  private:
    OwnedHandle handle_;
};

class Win32Sink final : public ByteSink {
  public:
    explicit Win32Sink(HANDLE handle) : handle_(handle) {}

    bool Write(const char* bytes, std::size_t count) override {
        return WriteAll(handle_.get(), bytes, count);
    }

    bool Close() override { return handle_.Close(); }

  private:
    OwnedHandle handle_;
};

// A name of the logic, UTF-8, as the system takes it.
std::wstring Name(const std::string& name) {
    return win32::Decode(name, win32::kUtf8);
}

class Win32FileSystem final : public FileSystem {
  public:
    std::unique_ptr<ByteSource> OpenForReading(const std::string& name) override {
        const HANDLE handle =
            ::CreateFileW(Name(name).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                          nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle == INVALID_HANDLE_VALUE) {
            return nullptr;
        }
        return std::make_unique<Win32Source>(handle);
    }

    std::unique_ptr<ByteSink> OpenForWriting(const std::string& name) override {
        const HANDLE handle =
            ::CreateFileW(Name(name).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                          nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle == INVALID_HANDLE_VALUE) {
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
    bool Write(std::string_view text) override { return WriteText(STD_OUTPUT_HANDLE, text); }
    bool WriteError(std::string_view text) override { return WriteText(STD_ERROR_HANDLE, text); }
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
