// KERNEL of the simulated system: global memory by handle, zero-terminated text, data segments
// and the task.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <new>
#include <utility>

#include "state.h"
#include "win16/api.h"

using win16sim::Api;
using win16sim::detail::Note;
using win16sim::detail::ShouldFail;
using win16sim::detail::TheState;

namespace {

// Bytes a fresh block holds unless it is cleared: a pattern, so that text read from a block
// before it was written shows up instead of passing as zeros.
constexpr char kUnwrittenByte = static_cast<char>(0xCC);

// The one task of this process.
constexpr HTASK kTheTask = 0x0F00;

}  // namespace

// Every refusal answers 0 and leaves the blocks and the memory count as they were. ShouldFail
// stands first in the condition so that an ordered failure is counted even for a call that asks
// for 0 bytes. The room left is the limit less the smaller of limit and use, so a limit set below
// what is already in use gives 0 instead of wrapping round: with a limit of 100 and 120 in use,
// 100 - 100 leaves nothing.
HGLOBAL GlobalAlloc(UINT wFlags, DWORD dwBytes) {
    auto& state = TheState();
    HGLOBAL handle = 0;
    if (!ShouldFail(Api::GlobalAlloc) && dwBytes != 0 &&
        dwBytes <= state.memoryLimit - std::min(state.memoryLimit, state.memoryInUse)) {
        // The bytes are obtained before a handle is looked for, and the pointer owns them until
        // the block takes over, so running out of handles gives the memory back.
        std::unique_ptr<char[]> bytes(new (std::nothrow) char[dwBytes]);
        if (bytes) {
            handle = win16sim::detail::FreeHandle(state.blocks, state.nextBlock);
        }
        if (handle != 0) {
            std::memset(bytes.get(), (wFlags & GMEM_ZEROINIT) != 0 ? 0 : kUnwrittenByte, dwBytes);
            state.blocks.emplace(
                handle, win16sim::detail::Block{wFlags, dwBytes, 0, false, std::move(bytes)});
            state.memoryInUse += dwBytes;
        }
    }
    Note(Api::GlobalAlloc, wFlags, dwBytes, handle);
    return handle;
}

// Locks nest, and each one hands out the same pointer, since a block's bytes are not moved here. A
// null answer leaves the count untouched, so it needs no matching GlobalUnlock.
LPVOID GlobalLock(HGLOBAL hMem) {
    auto& state = TheState();
    LPVOID pointer = nullptr;
    auto block = state.blocks.find(hMem);
    if (!ShouldFail(Api::GlobalLock) && block != state.blocks.end()) {
        ++block->second.lockCount;
        pointer = block->second.bytes.get();
    }
    Note(Api::GlobalLock, hMem, 0, pointer != nullptr);
    return pointer;
}

// FALSE has two meanings: the last lock is gone, or there was no lock or block to begin with. With
// two locks the first call answers TRUE, the second FALSE, and a third changes nothing.
BOOL GlobalUnlock(HGLOBAL hMem) {
    auto& state = TheState();
    BOOL stillLocked = FALSE;
    auto block = state.blocks.find(hMem);
    if (block != state.blocks.end() && block->second.lockCount > 0) {
        --block->second.lockCount;
        stillLocked = block->second.lockCount > 0 ? TRUE : FALSE;
    }
    Note(Api::GlobalUnlock, hMem, 0, stillLocked);
    return stillLocked;
}

DWORD GlobalSize(HGLOBAL hMem) {
    auto& state = TheState();
    auto block = state.blocks.find(hMem);
    DWORD size = block == state.blocks.end() ? 0 : block->second.size;
    Note(Api::GlobalSize, hMem, 0, size);
    return size;
}

// Success is 0; a block that is locked or on the clipboard stays, and its handle comes back.
HGLOBAL GlobalFree(HGLOBAL hMem) {
    auto& state = TheState();
    HGLOBAL answer = hMem;
    auto block = state.blocks.find(hMem);
    if (block != state.blocks.end() && block->second.lockCount == 0 && !block->second.onClipboard) {
        win16sim::detail::DropBlock(block);
        answer = 0;
    }
    Note(Api::GlobalFree, hMem, 0, answer);
    return answer;
}

std::int16_t lstrlen(LPCSTR lpszString) {
    std::int16_t length = 0;
    if (lpszString != nullptr) {
        const std::size_t measured = std::strlen(lpszString);
        // The result has 16 bits, so a text longer than 32767 characters answers -1 rather than a
        // wrapped length.
        length = measured <= 0x7FFF ? static_cast<std::int16_t>(measured) : -1;
    }
    Note(Api::lstrlen, 0, 0, length);
    return length;
}

LPSTR lstrcpy(LPSTR lpszDest, LPCSTR lpszSource) {
    LPSTR answer = nullptr;
    if (lpszDest != nullptr && lpszSource != nullptr) {
        answer = std::strcpy(lpszDest, lpszSource);
    }
    Note(Api::lstrcpy, 0, 0, answer != nullptr);
    return answer;
}

BOOL UnlockSegment(UINT uSegment) {
    auto& state = TheState();
    // 0xFFFF stands for the segment of the module whose entry point is running, which the loader
    // sets around LIBMAIN and WEP. In the host it is 0, and the test below keeps 0 from matching a
    // module.
    const WORD segment = uSegment == 0xFFFF ? state.currentDataSegment : uSegment;
    BOOL stillLocked = FALSE;
    for (auto& module : state.modules) {
        if (segment != 0 && module.dataSegment == segment && module.dataSegmentLocks > 0) {
            --module.dataSegmentLocks;
            stillLocked = module.dataSegmentLocks > 0 ? TRUE : FALSE;
        }
    }
    Note(Api::UnlockSegment, uSegment, segment, stillLocked);
    return stillLocked;
}

HTASK GetCurrentTask() {
    return kTheTask;
}
