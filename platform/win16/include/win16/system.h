// The controls of the simulated Windows 3.1 system that a real machine would not offer an
// application: the keyboard that a host or a test types on, a record of the calls made, failures
// made to order, and views of the system's state for checks and reports.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "win16/api.h"

namespace win16sim {

// The calls of the system that can be recorded and made to fail.
enum class Api {
    GlobalAlloc,
    GlobalLock,
    GlobalUnlock,
    GlobalSize,
    GlobalFree,
    lstrlen,
    lstrcpy,
    UnlockSegment,
    CreateWindow,
    DestroyWindow,
    SetWindowsHookEx,
    CallNextHookEx,
    UnhookWindowsHookEx,
    OpenClipboard,
    CloseClipboard,
    EmptyClipboard,
    GetClipboardData,
    SetClipboardData,
    CountClipboardFormats,
    EnumClipboardFormats,
    GetClipboardOwner,
    LoadLibrary,
    FreeLibrary,
    GetProcAddress,
    LIBMAIN,   // the loader's call of a module's initialisation
    WEP,       // the loader's call of a module's exit procedure
    KeyEvent,  // a key event typed on the keyboard
};

// The name of a call, as a program writes it.
const char* ApiName(Api api);

// One recorded call with its first arguments (unused ones are 0) and its result.
struct Call {
    Api api;
    std::uint32_t first;
    std::uint32_t second;
    std::int64_t result;
};

// Puts the system back as it was when the process started: frees every library still loaded
// (calling WEP), every block, window, hook and clipboard format; stops the record and forgets
// failures ordered earlier.
void Reset();

// Types one key event: the system hands it to the keyboard hooks, the most recently installed
// first, and returns the chain's answer (0 when no hook is installed). A key-up has bit 31 of
// lParam set.
LRESULT KeyEvent(std::int16_t code, WPARAM virtualKey, LPARAM lParam);

// The flags a keyboard driver gives an event: one press, repeat count 1; an auto-repeat of a key
// already down (bit 30); a release (bits 31 and 30).
constexpr LPARAM kKeyPressed = 0x00000001;
constexpr LPARAM kKeyRepeated = 0x40000001;
constexpr LPARAM kKeyReleased = static_cast<LPARAM>(0xC0000001u);

// Starts (clearing) or stops the record of calls.
void Record(bool on);
const std::vector<Call>& Recorded();

// Makes the nth call of api from now on fail (1: the very next one), as it would when memory or
// handles run out; the call then answers with its failure value and changes nothing. Supported:
// GlobalAlloc, GlobalLock, SetWindowsHookEx, OpenClipboard, CreateWindow, LoadLibrary.
void FailCall(Api api, unsigned nth = 1);

// Limits the bytes that all live blocks together may take; GlobalAlloc fails beyond it.
void SetGlobalMemoryLimit(std::uint64_t bytes);

// A block of global memory as the system holds it.
struct BlockInfo {
    HGLOBAL handle;
    UINT flags;
    DWORD size;
    unsigned lockCount;
    bool onClipboard;
};
std::vector<BlockInfo> Blocks();

// One format on the clipboard and the block that holds it.
struct ClipboardFormat {
    UINT format;
    HGLOBAL handle;
};

// The clipboard as a whole.
struct ClipboardInfo {
    std::vector<ClipboardFormat> formats;  // in the order they were set
    HWND owner;
    bool open;
    HWND openedBy;  // meaningful while open
};
ClipboardInfo Clipboard();

// An installed hook, front of the chain first.
struct HookInfo {
    HHOOK handle;
    std::int16_t type;
    HINSTANCE module;
    HTASK task;
};
std::vector<HookInfo> Hooks();

// An export of a module definition.
struct Export {
    std::string name;
    WORD ordinal;  // 0 when exported by name only
    bool residentName;
};

// The content of a module definition that the loader uses.
struct ModuleDefinition {
    std::string name;         // LIBRARY
    std::string description;  // DESCRIPTION, without its quotes
    std::string exeType;      // EXETYPE, as written
    bool protectedModeOnly;   // PROTMODE
    std::string code;         // CODE attributes, as written
    std::string data;         // DATA attributes, as written
    WORD heapSize;            // HEAPSIZE
    std::vector<Export> exports;
};

// Reads a module definition; on a fault returns false and says why in error (with the line).
bool ParseModuleDefinition(const std::string& text, ModuleDefinition& definition,
                           std::string& error);

// A loaded library.
struct ModuleInfo {
    HINSTANCE instance;
    ModuleDefinition definition;
    std::string path;
    WORD dataSegment;
    unsigned dataSegmentLocks;
    unsigned users;
};
std::vector<ModuleInfo> Modules();

// Why the last LoadLibrary failed.
const std::string& LoaderMessage();

// The folder that holds the running program, where LoadLibrary looks first; empty when it
// cannot be found.
std::filesystem::path ProgramFolder();

}  // namespace win16sim
