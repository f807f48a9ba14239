// What the two Windows hosts of KBDXLAT.dll share, the console kbdhost.exe and the tray host
// kbdtray.exe: finding and loading the library, hooking it to a window for as long as an owner
// lives, and being the one host of its kind in the session.
#pragma once

#include <windows.h>

#include <string>

namespace kbdhost {

// The window classes of the two hosts, by which kbdhost --stop and a second start find a
// running host.
inline constexpr char kConsoleHostClass[] = "kbdhost";
inline constexpr char kTrayHostClass[] = "kbdtray";

// The folder the running program stands in, with its final backslash; empty when it cannot be
// found.
std::string ProgramFolder();

// The library to load: the file named, exactly (a bare name in the current folder), or with an
// empty name KBDXLAT.dll beside the program. A full path keeps the system's own search, which
// looks in the current folder too, out of it. Empty when the program's own path is not known.
std::string LibraryPath(const std::string& named);

// The library loaded for as long as the owner lives, with its two entry points SETHOOKS (@2)
// and REMOVEHOOKS (@3).
class LoadedLibrary {
  public:
    using SetHooksProc = void (*)(HWND wnd);
    using RemoveHooksProc = void (*)();

    explicit LoadedLibrary(const std::string& path);
    ~LoadedLibrary();
    LoadedLibrary(const LoadedLibrary&) = delete;
    LoadedLibrary& operator=(const LoadedLibrary&) = delete;

    bool loaded() const { return module_ != nullptr; }
    DWORD error() const { return error_; }  // Windows' error code when the load failed
    bool complete() const { return setHooks_ != nullptr && removeHooks_ != nullptr; }
    SetHooksProc setHooks() const { return setHooks_; }
    RemoveHooksProc removeHooks() const { return removeHooks_; }

  private:
    HMODULE module_;
    DWORD error_ = 0;
    SetHooksProc setHooks_ = nullptr;
    RemoveHooksProc removeHooks_ = nullptr;
};

// The library's hook installed for a window (SETHOOKS) for as long as the owner lives, taken
// away (REMOVEHOOKS) in its destructor. The library must be complete and outlive the owner.
class Hooked {
  public:
    Hooked(const LoadedLibrary& library, HWND window) : removeHooks_(library.removeHooks()) {
        library.setHooks()(window);
    }
    ~Hooked() { removeHooks_(); }
    Hooked(const Hooked&) = delete;
    Hooked& operator=(const Hooked&) = delete;

  private:
    LoadedLibrary::RemoveHooksProc removeHooks_;
};

// The one host of this kind (32- or 64-bit) in the session, console or tray: a second one would
// install a second hook beside the first, and kbdhost --stop would end either of them. Held by
// a named mutex for as long as the owner lives.
class SingleHost {
  public:
    SingleHost();
    ~SingleHost();
    SingleHost(const SingleHost&) = delete;
    SingleHost& operator=(const SingleHost&) = delete;

    bool first() const { return first_; }

  private:
    HANDLE mutex_;
    bool first_;
};

// A hidden top-level window of a class of its own, with the given procedure; destroyed with the
// owner unless it was destroyed before. get() is null when it could not be made.
class HostWindow {
  public:
    HostWindow(const char* className, WNDPROC procedure);
    ~HostWindow();
    HostWindow(const HostWindow&) = delete;
    HostWindow& operator=(const HostWindow&) = delete;

    HWND get() const { return window_; }

  private:
    HWND window_ = nullptr;
};

}  // namespace kbdhost
