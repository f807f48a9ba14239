// Text between the Windows programs and the system.
#include "win32/text.h"

#include <windows.h>
// After windows.h, whose types it uses.
#include <shellapi.h>

namespace win32 {
namespace {

// The most characters converted or written by one call, so that every count fits an int.
constexpr std::size_t kLargestPiece = 1 << 20;

}  // namespace

std::wstring Decode(std::string_view bytes, unsigned codePage) {
    std::wstring text;
    // A piece that ends inside a UTF-8 sequence would break it in two: pieces end before a
    // continuation byte.
    while (!bytes.empty()) {
        std::size_t size = bytes.size() < kLargestPiece ? bytes.size() : kLargestPiece;
        while (codePage == kUtf8 && size < bytes.size() && size > 0 &&
               (static_cast<unsigned char>(bytes[size]) & 0xC0) == 0x80) {
            --size;
        }
        if (size == 0) {
            size = bytes.size() < kLargestPiece ? bytes.size() : kLargestPiece;
        }
        const int count =
            MultiByteToWideChar(codePage, 0, bytes.data(), static_cast<int>(size), nullptr, 0);
        const std::size_t at = text.size();
        text.resize(at + static_cast<std::size_t>(count));
        MultiByteToWideChar(codePage, 0, bytes.data(), static_cast<int>(size), text.data() + at,
                            count);
        bytes.remove_prefix(size);
    }
    return text;
}

std::string Encode(std::wstring_view text, unsigned codePage, char replacement, bool& lossless) {
    lossless = true;
    std::string bytes;
    const char defaultCharacter[2] = {replacement, '\0'};
    while (!text.empty()) {
        std::size_t size = text.size() < kLargestPiece ? text.size() : kLargestPiece;
        // A surrogate pair stays whole within one piece.
        if (size < text.size() && text[size - 1] >= 0xD800 && text[size - 1] <= 0xDBFF) {
            --size;
        }
        // UTF-8 has every character and takes no default character.
        BOOL usedDefault = FALSE;
        const char* fallback = codePage == kUtf8 ? nullptr : defaultCharacter;
        BOOL* used = codePage == kUtf8 ? nullptr : &usedDefault;
        const DWORD flags = codePage == kUtf8 ? 0 : WC_NO_BEST_FIT_CHARS;
        const int count = WideCharToMultiByte(codePage, flags, text.data(), static_cast<int>(size),
                                              nullptr, 0, fallback, used);
        const std::size_t at = bytes.size();
        bytes.resize(at + static_cast<std::size_t>(count));
        WideCharToMultiByte(codePage, flags, text.data(), static_cast<int>(size), bytes.data() + at,
                            count, fallback, used);
        if (usedDefault) {
            lossless = false;
        }
        text.remove_prefix(size);
    }
    return bytes;
}

std::vector<std::wstring> CommandLineArguments() {
    std::vector<std::wstring> arguments;
    int count = 0;
    wchar_t** values = CommandLineToArgvW(GetCommandLineW(), &count);
    if (values == nullptr) {
        return arguments;
    }
    for (int i = 1; i < count; ++i) {
        arguments.emplace_back(values[i]);
    }
    LocalFree(values);
    return arguments;
}

bool IsConsole(void* handle) {
    DWORD mode = 0;
    return handle != nullptr && handle != INVALID_HANDLE_VALUE &&
           GetConsoleMode(static_cast<HANDLE>(handle), &mode) != 0;
}

bool WriteConsoleText(void* handle, std::wstring_view text) {
    while (!text.empty()) {
        const DWORD asked =
            static_cast<DWORD>(text.size() < kLargestPiece ? text.size() : kLargestPiece);
        DWORD written = 0;
        if (!WriteConsoleW(static_cast<HANDLE>(handle), text.data(), asked, &written, nullptr) ||
            written == 0) {
            return false;
        }
        text.remove_prefix(written);
    }
    return true;
}

}  // namespace win32
