// The one state of the simulated system, shared by every part of the layer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "win16/api.h"
#include "win16/system.h"

namespace win16sim::detail {

struct Block {
    UINT flags;
    DWORD size;
    unsigned lockCount;
    bool onClipboard;
    std::unique_ptr<char[]> bytes;
};

struct Window {
    std::string title;
};

struct Hook {
    HHOOK handle;
    std::int16_t type;
    HOOKPROC procedure;
    HINSTANCE module;
    HTASK task;
};

struct LoadedExport {
    Export entry;
    FARPROC procedure;
};

struct Module {
    HINSTANCE instance;
    ModuleDefinition definition;
    std::string path;
    void* object;  // the open shared object
    WORD dataSegment;
    unsigned dataSegmentLocks;
    unsigned users;
    std::vector<LoadedExport> exports;
};

// What the machine has before anything runs: a default of 256 MiB of global memory, as much as a
// well-equipped machine of the platform's time could hand out.
constexpr std::uint64_t kDefaultGlobalMemory = 256u << 20;

struct State {
    std::map<HGLOBAL, Block> blocks;
    HGLOBAL nextBlock = 1;
    std::uint64_t memoryLimit = kDefaultGlobalMemory;
    std::uint64_t memoryInUse = 0;

    std::map<HWND, Window> windows;
    HWND nextWindow = 1;

    std::vector<Hook> hooks;  // the keyboard chain, front first
    HHOOK nextHook = 1;

    std::vector<ClipboardFormat> clipboard;
    HWND clipboardOwner = 0;
    bool clipboardOpen = false;
    HWND clipboardOpenedBy = 0;

    std::vector<Module> modules;
    HINSTANCE nextInstance = 0x0100;
    WORD nextDataSegment = 0x1000;
    WORD currentDataSegment = 0;  // of the module whose entry point runs; 0 for the host
    std::string loaderMessage;

    bool recording = false;
    std::vector<Call> calls;
    std::vector<std::pair<Api, unsigned>> failures;  // calls still to go before each failure
};

State& TheState();

// Tells whether this call of api is one that was ordered to fail, counting it.
bool ShouldFail(Api api);

// Records a call while recording is on; Begin/End for calls that nest others.
void Note(Api api, std::uint32_t first, std::uint32_t second, std::int64_t result);
std::size_t Begin(Api api, std::uint32_t first, std::uint32_t second);
void End(std::size_t index, std::int64_t result);

// Returns the first free handle of a table from next on, skipping 0; 0 when the table is full.
template <typename Table>
HANDLE FreeHandle(const Table& table, HANDLE& next) {
    for (std::uint32_t tried = 0; tried < 0xFFFFu; ++tried) {
        HANDLE candidate = next;
        next = static_cast<HANDLE>(next == 0xFFFF ? 1 : next + 1);
        if (candidate != 0 && table.find(candidate) == table.end()) {
            return candidate;
        }
    }
    return 0;
}

// Frees a block's memory and forgets it.
void DropBlock(std::map<HGLOBAL, Block>::iterator block);

// Unloads a module for good: unhooks its hooks, calls WEP, closes the shared object.
void UnloadModule(std::size_t index);

}  // namespace win16sim::detail
