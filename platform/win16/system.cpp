// The simulated system's own controls: record, failures to order, reset and views of the state.
#include "win16/system.h"

#include <limits>

#include "state.h"

namespace win16sim {
namespace detail {

// Keeps one simulated system for the whole program in a function-local static, built at the first
// call. Calls that can be made to fail ask ShouldFail whether an order from FailCall is due. Note
// records a finished call at once, while Begin and End bracket a call that may run others, so the
// outer record stands before the nested ones. Tests start from Reset, switch Record on around the
// calls of interest and look at the state through Blocks, Hooks and Modules.
State& TheState() {
    static State state;
    return state;
}

bool ShouldFail(Api api) {
    auto& failures = TheState().failures;
    bool fail = false;
    for (auto it = failures.begin(); it != failures.end();) {
        // The API is compared first, so a call counts down only its own orders. An order of 2 goes
        // to 1 at the first call and to 0 at the second, which fails and drops the order. Asking
        // uses up a count, so an API call must ask once.
        if (it->first == api && --it->second == 0) {
            fail = true;
            it = failures.erase(it);
        } else {
            ++it;
        }
    }
    return fail;
}

void Note(Api api, std::uint32_t first, std::uint32_t second, std::int64_t result) {
    State& state = TheState();
    if (state.recording) {
        state.calls.push_back(Call{api, first, second, result});
    }
}

// Gives an index, not a pointer, because nested calls may append to the list and move its records.
// With recording off it gives the largest size_t, which End finds out of range and ignores.
std::size_t Begin(Api api, std::uint32_t first, std::uint32_t second) {
    State& state = TheState();
    if (!state.recording) {
        return std::numeric_limits<std::size_t>::max();
    }
    state.calls.push_back(Call{api, first, second, 0});
    return state.calls.size() - 1;
}

void End(std::size_t index, std::int64_t result) {
    State& state = TheState();
    if (index < state.calls.size()) {
        state.calls[index].result = result;
    }
}

void DropBlock(std::map<HGLOBAL, Block>::iterator block) {
    State& state = TheState();
    // The size is read before the erase, which destroys the block. Locks and clipboard use are not
    // looked at here, so the caller decides whether the block may go.
    state.memoryInUse -= block->second.size;
    state.blocks.erase(block);
}

}  // namespace detail

using detail::TheState;

const char* ApiName(Api api) {
    switch (api) {
        case Api::GlobalAlloc:
            return "GlobalAlloc";
        case Api::GlobalLock:
            return "GlobalLock";
        case Api::GlobalUnlock:
            return "GlobalUnlock";
        case Api::GlobalSize:
            return "GlobalSize";
        case Api::GlobalFree:
            return "GlobalFree";
        case Api::lstrlen:
            return "lstrlen";
        case Api::lstrcpy:
            return "lstrcpy";
        case Api::UnlockSegment:
            return "UnlockSegment";
        case Api::CreateWindow:
            return "CreateWindow";
        case Api::DestroyWindow:
            return "DestroyWindow";
        case Api::SetWindowsHookEx:
            return "SetWindowsHookEx";
        case Api::CallNextHookEx:
            return "CallNextHookEx";
        case Api::UnhookWindowsHookEx:
            return "UnhookWindowsHookEx";
        case Api::OpenClipboard:
            return "OpenClipboard";
        case Api::CloseClipboard:
            return "CloseClipboard";
        case Api::EmptyClipboard:
            return "EmptyClipboard";
        case Api::GetClipboardData:
            return "GetClipboardData";
        case Api::SetClipboardData:
            return "SetClipboardData";
        case Api::CountClipboardFormats:
            return "CountClipboardFormats";
        case Api::EnumClipboardFormats:
            return "EnumClipboardFormats";
        case Api::GetClipboardOwner:
            return "GetClipboardOwner";
        case Api::LoadLibrary:
            return "LoadLibrary";
        case Api::FreeLibrary:
            return "FreeLibrary";
        case Api::GetProcAddress:
            return "GetProcAddress";
        case Api::LIBMAIN:
            return "LIBMAIN";
        case Api::WEP:
            return "WEP";
        case Api::KeyEvent:
            return "KeyEvent";
    }
    return "?";
}

void Reset() {
    detail::State& state = TheState();
    state.recording = false;
    state.failures.clear();
    // Modules are unloaded before the state is overwritten, since the assignment alone would skip
    // the work of UnloadModule. The loop relies on that call to take the entry out of the list.
    while (!state.modules.empty()) {
        detail::UnloadModule(state.modules.size() - 1);
    }
    state = detail::State{};
}

LRESULT KeyEvent(std::int16_t code, WPARAM virtualKey, LPARAM lParam) {
    detail::State& state = TheState();
    const std::size_t record =
        detail::Begin(Api::KeyEvent, static_cast<std::uint16_t>(code), virtualKey);
    LRESULT answer = 0;
    // The event goes to the front hook alone; later ones run when a hook calls CallNextHookEx. An
    // empty chain answers 0.
    if (!state.hooks.empty()) {
        HOOKPROC first = state.hooks.front().procedure;
        answer = first(code, virtualKey, lParam);
    }
    detail::End(record, answer);
    return answer;
}

void Record(bool on) {
    detail::State& state = TheState();
    state.recording = on;
    // Switching off keeps the list so that it can be read afterwards; switching on starts it
    // afresh.
    if (on) {
        state.calls.clear();
    }
}

// This is the live list, not a copy, so later recorded calls and Reset change what the caller
// sees.
const std::vector<Call>& Recorded() {
    return TheState().calls;
}

void FailCall(Api api, unsigned nth) {
    // Zero is ignored because ShouldFail subtracts before it compares, so such an order would step
    // past zero at its first call.
    if (nth > 0) {
        TheState().failures.emplace_back(api, nth);
    }
}

void SetGlobalMemoryLimit(std::uint64_t bytes) {
    TheState().memoryLimit = bytes;
}

// The map is walked in rising handle order, so positions follow the handles.
std::vector<BlockInfo> Blocks() {
    std::vector<BlockInfo> blocks;
    for (const auto& [handle, block] : TheState().blocks) {
        blocks.push_back(
            BlockInfo{handle, block.flags, block.size, block.lockCount, block.onClipboard});
    }
    return blocks;
}

ClipboardInfo Clipboard() {
    const detail::State& state = TheState();
    return ClipboardInfo{state.clipboard, state.clipboardOwner, state.clipboardOpen,
                         state.clipboardOpenedBy};
}

std::vector<HookInfo> Hooks() {
    std::vector<HookInfo> hooks;
    for (const auto& hook : TheState().hooks) {
        hooks.push_back(HookInfo{hook.handle, hook.type, hook.module, hook.task});
    }
    return hooks;
}

std::vector<ModuleInfo> Modules() {
    std::vector<ModuleInfo> modules;
    for (const auto& module : TheState().modules) {
        modules.push_back(ModuleInfo{module.instance, module.definition, module.path,
                                     module.dataSegment, module.dataSegmentLocks, module.users});
    }
    return modules;
}

const std::string& LoaderMessage() {
    return TheState().loaderMessage;
}

}  // namespace win16sim
