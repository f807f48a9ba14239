// The pieces both Windows hosts share.
#include "kbdhost/win32_host.h"

#include <cstdio>
#include <map>

namespace kbdhost {
namespace {

// KBDXLAT's exports by ordinal, as its module definition numbers them.
constexpr WORD kSetHooksOrdinal = 2;
constexpr WORD kRemoveHooksOrdinal = 3;
constexpr WORD kHookThreadOrdinal = 4;

// Where a 64-bit host finds its 32-bit companion, relative to its own folder.
constexpr char kCompanionProgram[] = "x86\\kbdhost.exe";

// The window class of the companion: another class than the hosts', so that kbdhost --stop and
// a second start find the host itself.
constexpr char kCompanionClass[] = "kbdhost companion";

// The time a companion has to start with its library, and to end once told to: far more than
// the fraction of a second either takes, but bounded, so that a hung companion cannot hold the
// host.
constexpr DWORD kCompanionMilliseconds = 20000;

// The companion's exit status when a 32-bit host of its own runs already.
constexpr DWORD kCompanionFindsAHost = 3;

// The event the companion of the host hostId sets once it runs with its library. Named after
// the host's process, so every host has its own.
std::string CompanionReadyEvent(DWORD hostId) {
    return "Local\\cyrtools-kbdhost-companion-" + std::to_string(hostId);
}

// A handle closed with its owner.
class OwnedHandle {
  public:
    explicit OwnedHandle(HANDLE handle) : handle_(handle) {}
    ~OwnedHandle() {
        if (handle_ != nullptr) {
            CloseHandle(handle_);
        }
    }
    OwnedHandle(const OwnedHandle&) = delete;
    OwnedHandle& operator=(const OwnedHandle&) = delete;

    HANDLE get() const { return handle_; }

  private:
    HANDLE handle_;
};

// Tells whether the process processId is a 32-bit program on 64-bit Windows; false when it
// cannot be asked.
bool Is32BitProgram(DWORD processId) {
    const OwnedHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId));
    BOOL emulated = FALSE;
    return process.get() != nullptr && IsWow64Process(process.get(), &emulated) && emulated;
}

// The library's hook on the threads of 32-bit programs, each thread hooked once, for as long
// as the owner lives. Every thread that takes keys has a window, so a thread is looked at when
// one of its windows is made, comes to the foreground or takes the focus. A hook goes with its
// thread, so a thread that has ended is forgotten; a handle to each thread looked at is kept
// meanwhile, which also keeps its id from being given to a new thread. The threads of 64-bit
// programs are remembered too (without a hook), so that their windows cost no more questions;
// so are those of a program that cannot be asked its kind (one of higher rights, which a hook
// of this session's programs cannot reach anyway).
class ThreadHooks {
  public:
    ThreadHooks(LoadedLibrary::HookThreadProc hookThread, HWND window)
        : hookThread_(hookThread), window_(window) {}
    ~ThreadHooks() {
        for (const auto& [threadId, known] : threads_) {
            if (known.hook != nullptr && WaitForSingleObject(known.thread, 0) == WAIT_TIMEOUT) {
                UnhookWindowsHookEx(known.hook);
            }
            CloseHandle(known.thread);
        }
    }
    ThreadHooks(const ThreadHooks&) = delete;
    ThreadHooks& operator=(const ThreadHooks&) = delete;

    // Hooks the thread of window when it belongs to a 32-bit program and is not hooked yet. A
    // window that is gone, or a thread that cannot be opened or hooked, is passed over: the
    // next window of that thread tries again.
    void Cover(HWND window) {
        DWORD processId = 0;
        const DWORD threadId = GetWindowThreadProcessId(window, &processId);
        if (threadId == 0 || threads_.contains(threadId)) {
            return;
        }
        ForgetEndedThreads();
        const HANDLE thread = OpenThread(SYNCHRONIZE, FALSE, threadId);
        if (thread == nullptr) {
            return;
        }
        HHOOK hook = nullptr;
        if (Is32BitProgram(processId)) {
            hook = hookThread_(window_, threadId);
            if (hook == nullptr) {
                CloseHandle(thread);
                return;
            }
        }
        threads_[threadId] = Known{thread, hook};
    }

  private:
    struct Known {
        HANDLE thread;  // open for SYNCHRONIZE: signalled once the thread has ended
        HHOOK hook;     // null for a thread of a 64-bit program
    };

    void ForgetEndedThreads() {
        for (auto at = threads_.begin(); at != threads_.end();) {
            if (WaitForSingleObject(at->second.thread, 0) == WAIT_TIMEOUT) {
                ++at;
            } else {
                CloseHandle(at->second.thread);
                at = threads_.erase(at);
            }
        }
    }

    LoadedLibrary::HookThreadProc hookThread_;
    HWND window_;
    std::map<DWORD, Known> threads_;  // by thread id
};

// The companion's hooks while its event procedure may be called.
ThreadHooks* coverage = nullptr;

// Called (in the companion's own thread, from its message loop) when a window is made, comes
// to the foreground or takes the focus: its thread may take keys from now on. Whichever part of
// the window the event names (the window itself, its client area, its caret), the thread is
// the window's.
void CALLBACK OnWindowEvent(HWINEVENTHOOK, DWORD, HWND window, LONG, LONG, DWORD, DWORD) {
    if (coverage != nullptr && window != nullptr) {
        coverage->Cover(window);
    }
}

BOOL CALLBACK CoverWindow(HWND window, LPARAM) {
    coverage->Cover(window);
    return TRUE;
}

// An event procedure registered for one kind of event, out of context (in this thread), for as
// long as the owner lives.
class WindowEvents {
  public:
    explicit WindowEvents(DWORD event)
        : hook_(SetWinEventHook(event, event, nullptr, OnWindowEvent, 0, 0,
                                WINEVENT_OUTOFCONTEXT | WINEVENT_SKIPOWNPROCESS)) {}
    ~WindowEvents() {
        if (hook_ != nullptr) {
            UnhookWinEvent(hook_);
        }
    }
    WindowEvents(const WindowEvents&) = delete;
    WindowEvents& operator=(const WindowEvents&) = delete;

    bool registered() const { return hook_ != nullptr; }

  private:
    HWINEVENTHOOK hook_;
};

int CompanionFails(const char* message, DWORD status) {
    std::fprintf(stderr, "kbdhost companion: %s\n", message);
    return static_cast<int>(status);
}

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
    hookThread_ = reinterpret_cast<HookThreadProc>(
        reinterpret_cast<void*>(GetProcAddress(module_, MAKEINTRESOURCEA(kHookThreadOrdinal))));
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

namespace kbdhost {

Companion::Companion() {
    const std::string folder = ProgramFolder();
    if (folder.empty()) {
        error_ = "the host's own folder is not known";
        return;
    }
    const OwnedHandle ready(
        CreateEventA(nullptr, TRUE, FALSE, CompanionReadyEvent(GetCurrentProcessId()).c_str()));
    if (ready.get() == nullptr || GetLastError() == ERROR_ALREADY_EXISTS) {
        error_ = "cannot make the event of its start (Windows error " +
                 std::to_string(GetLastError()) + ")";
        return;
    }
    const std::string program = folder + kCompanionProgram;
    std::string commandLine =
        "\"" + program + "\" --companion=" + std::to_string(GetCurrentProcessId());
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    // No console of its own, none of the host's handles: it only hooks, and a console host's
    // Ctrl-C is the host's to handle.
    if (!CreateProcessA(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE,
                        CREATE_NO_WINDOW, nullptr, folder.c_str(), &startup, &process_)) {
        error_ =
            "cannot start " + program + " (Windows error " + std::to_string(GetLastError()) + ")";
        process_ = PROCESS_INFORMATION{};
        return;
    }
    const HANDLE waits[2] = {ready.get(), process_.hProcess};
    const DWORD woken = WaitForMultipleObjects(2, waits, FALSE, kCompanionMilliseconds);
    if (woken == WAIT_OBJECT_0) {
        return;
    }
    DWORD status = 0;
    if (woken == WAIT_OBJECT_0 + 1 && GetExitCodeProcess(process_.hProcess, &status)) {
        error_ = status == kCompanionFindsAHost
                     ? "a 32-bit kbdhost runs already"
                     : program + " ended with status " + std::to_string(status);
    } else {
        error_ = program + " did not start in time";
        TerminateProcess(process_.hProcess, 1);
        WaitForSingleObject(process_.hProcess, kCompanionMilliseconds);
    }
    CloseHandle(process_.hThread);
    CloseHandle(process_.hProcess);
    process_ = PROCESS_INFORMATION{};
}

Companion::~Companion() {
    if (process_.hProcess == nullptr) {
        return;
    }
    // Its message loop ends on WM_QUIT; one that does not end in time is ended.
    if (!PostThreadMessageA(process_.dwThreadId, WM_QUIT, 0, 0) ||
        WaitForSingleObject(process_.hProcess, kCompanionMilliseconds) != WAIT_OBJECT_0) {
        TerminateProcess(process_.hProcess, 1);
        WaitForSingleObject(process_.hProcess, kCompanionMilliseconds);
    }
    CloseHandle(process_.hThread);
    CloseHandle(process_.hProcess);
}

int RunCompanion(DWORD hostId) {
    const SingleHost single;
    if (!single.first()) {
        return CompanionFails("a 32-bit kbdhost runs already", kCompanionFindsAHost);
    }
    const OwnedHandle host(OpenProcess(SYNCHRONIZE, FALSE, hostId));
    const OwnedHandle ready(
        OpenEventA(EVENT_MODIFY_STATE, FALSE, CompanionReadyEvent(hostId).c_str()));
    if (host.get() == nullptr || ready.get() == nullptr) {
        return CompanionFails("the host that started it is gone", 1);
    }
    const HostWindow window(kCompanionClass, DefWindowProcA);
    const LoadedLibrary library(LibraryPath(""));
    if (window.get() == nullptr || !library.loaded() || library.hookThread() == nullptr) {
        return CompanionFails("cannot load KBDXLAT.dll beside it with HOOKTHREAD @4", 1);
    }
    ThreadHooks hooks(library.hookThread(), window.get());
    coverage = &hooks;
    // The windows made from now on, and those that come to the foreground or take the focus
    // (on a system that does not tell of every new window, these find its threads still);
    // then every top-level window that is there already.
    const WindowEvents made(EVENT_OBJECT_CREATE);
    const WindowEvents foreground(EVENT_SYSTEM_FOREGROUND);
    const WindowEvents focus(EVENT_OBJECT_FOCUS);
    if (!made.registered() || !foreground.registered() || !focus.registered()) {
        coverage = nullptr;
        return CompanionFails("cannot follow the windows of the session", 1);
    }
    EnumWindows(CoverWindow, 0);
    SetEvent(ready.get());
    // Until the host quits this loop or its process ends; the event procedure runs within.
    bool running = true;
    while (running) {
        const HANDLE waits[1] = {host.get()};
        if (MsgWaitForMultipleObjects(1, waits, FALSE, INFINITE, QS_ALLINPUT) !=
            WAIT_OBJECT_0 + 1) {
            break;  // the host ended, or the wait failed
        }
        MSG message;
        while (running && PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
            if (message.message == WM_QUIT) {
                running = false;
            } else {
                TranslateMessage(&message);
                DispatchMessageA(&message);
            }
        }
    }
    coverage = nullptr;
    return 0;
}

}  // namespace kbdhost
