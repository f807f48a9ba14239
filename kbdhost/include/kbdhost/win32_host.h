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
// and REMOVEHOOKS (@3), and HOOKTHREAD (@4), the hook of one thread, when it has it.
class LoadedLibrary {
  public:
    using SetHooksProc = void (*)(HWND wnd);
    using RemoveHooksProc = void (*)();
    using HookThreadProc = HHOOK (*)(HWND wnd, DWORD threadId);

    explicit LoadedLibrary(const std::string& path);
    ~LoadedLibrary();
    LoadedLibrary(const LoadedLibrary&) = delete;
    LoadedLibrary& operator=(const LoadedLibrary&) = delete;

    bool loaded() const { return module_ != nullptr; }
    DWORD error() const { return error_; }  // Windows' error code when the load failed
    bool complete() const { return setHooks_ != nullptr && removeHooks_ != nullptr; }
    SetHooksProc setHooks() const { return setHooks_; }
    RemoveHooksProc removeHooks() const { return removeHooks_; }
    HookThreadProc hookThread() const { return hookThread_; }

  private:
    HMODULE module_;
    DWORD error_ = 0;
    SetHooksProc setHooks_ = nullptr;
    RemoveHooksProc removeHooks_ = nullptr;
    HookThreadProc hookThread_ = nullptr;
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

// The 32-bit companion of a 64-bit host (x86\\kbdhost.exe beside the host, with the 32-bit
// KBDXLAT.dll beside it), running for as long as the owner lives. A hook library is loaded only
// into programs of its own kind, so the companion hooks the 32-bit library to the threads of the
// 32-bit programs. The constructor starts it and waits until it runs with its library; the
// destructor tells it to end and waits for that. It also ends by itself when the host's process
// ends, however that happens.
class Companion {
  public:
    Companion();
    ~Companion();
    Companion(const Companion&) = delete;
    Companion& operator=(const Companion&) = delete;

    // Why the 32-bit programs are not covered; empty when the companion runs.
    const std::string& error() const { return error_; }

  private:
    PROCESS_INFORMATION process_{};
    std::string error_;
};

// The run of the companion (kbdhost --companion=PID, 32-bit, started by the 64-bit host PID):
// hooks the library beside it (through HOOKTHREAD) to every thread of a 32-bit program that
// has a window, each thread once: those that have one at its start, and each that makes one,
// comes to the foreground or takes the focus later; until the host quits its message loop or
// the host's process ends. Reports its errors on standard error. Gives the exit status.
int RunCompanion(DWORD hostId);

}  // namespace kbdhost
