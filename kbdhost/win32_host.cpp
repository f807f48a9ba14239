// The pieces both Windows hosts share.
#include "kbdhost/win32_host.h"

namespace kbdhost {
namespace {

// KBDXLAT's exports by ordinal, as its module definition numbers them.
constexpr WORD kSetHooksOrdinal = 2;
constexpr WORD kRemoveHooksOrdinal = 3;

}  // namespace

std::string ProgramFolder() {
    char program[MAX_PATH];
    const DWORD length = GetModuleFileNameA(nullptr, program, sizeof program);
    if (length == 0 || length >= sizeof program) {
        return "";
    }
    const std::string path(program, length);
    return path.substr(0, path.find_last_of("\\/") + 1);
}

std::string LibraryPath(const std::string& named) {
    if (!named.empty()) {
        return named.find_first_of("\\/:") == std::string::npos ? ".\\" + named : named;
    }
    const std::string folder = ProgramFolder();
    return folder.empty() ? "" : folder + "KBDXLAT.dll";
}

LoadedLibrary::LoadedLibrary(const std::string& path)
    : module_(path.empty() ? nullptr : LoadLibraryA(path.c_str())) {
    if (module_ == nullptr) {
        error_ = path.empty() ? ERROR_FILE_NOT_FOUND : GetLastError();
        return;
    }
    setHooks_ = reinterpret_cast<SetHooksProc>(
        reinterpret_cast<void*>(GetProcAddress(module_, MAKEINTRESOURCEA(kSetHooksOrdinal))));
    removeHooks_ = reinterpret_cast<RemoveHooksProc>(
        reinterpret_cast<void*>(GetProcAddress(module_, MAKEINTRESOURCEA(kRemoveHooksOrdinal))));
}

LoadedLibrary::~LoadedLibrary() {
    if (module_ != nullptr) {
        FreeLibrary(module_);
    }
}

SingleHost::SingleHost()
    : mutex_(CreateMutexA(
          nullptr, FALSE,
          sizeof(void*) == 8 ? "Local\\cyrtools-kbdhost-64" : "Local\\cyrtools-kbdhost-32")),
      first_(mutex_ != nullptr && GetLastError() != ERROR_ALREADY_EXISTS) {}

SingleHost::~SingleHost() {
    if (mutex_ != nullptr) {
        CloseHandle(mutex_);
    }
}

HostWindow::HostWindow(const char* className, WNDPROC procedure) {
    const HINSTANCE instance = GetModuleHandleA(nullptr);
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = procedure;
    windowClass.hInstance = instance;
    windowClass.lpszClassName = className;
    if (RegisterClassA(&windowClass) != 0) {
        window_ = CreateWindowA(className, className, WS_OVERLAPPED, 0, 0, 100, 50, nullptr,
                                nullptr, instance, nullptr);
    }
}

HostWindow::~HostWindow() {
    // The window may be gone already: a host can end by destroying it.
    if (window_ != nullptr && IsWindow(window_)) {
        DestroyWindow(window_);
    }
}

}  // namespace kbdhost
