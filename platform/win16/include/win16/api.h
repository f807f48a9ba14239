// The Windows 3.1 interface as the clipboard hook library and its host see it: the types with the
// widths of the 16-bit platform, the constants they use, and the USER, KERNEL and loader calls that
// the simulated system in this folder carries out. Every program of a process shares one instance
// of that system, since the calls live in one shared library.
#pragma once

#include <cstdint>

// Plain integers of the platform. Its `int` is 16 bits wide.
using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using UINT = std::uint16_t;
using BOOL = std::int16_t;
using LONG = std::int32_t;

// Far pointers to text; on this machine a far pointer is an ordinary pointer.
using LPSTR = char*;
using LPCSTR = const char*;
using LPVOID = void*;

// Handles. All but the hook handle are 16-bit; the hook handle is 32-bit.
using HANDLE = std::uint16_t;
using HWND = HANDLE;
using HINSTANCE = HANDLE;
using HGLOBAL = HANDLE;
using HTASK = HANDLE;
using HHOOK = std::uint32_t;

// Message parameters and results.
using WPARAM = std::uint16_t;
using LPARAM = std::int32_t;
using LRESULT = std::int32_t;

// A hook procedure takes the hook code, the virtual key and the key's flags, and returns what the
// rest of the chain answered (or its own answer).
using HOOKPROC = LRESULT (*)(std::int16_t code, WPARAM wParam, LPARAM lParam);

// Any exported procedure, as the loader hands it out; the caller converts it to its real type.
using FARPROC = void (*)();

constexpr BOOL FALSE = 0;
constexpr BOOL TRUE = 1;

// Clipboard formats.
constexpr UINT CF_TEXT = 1;     // 8-bit text ended by a zero byte
constexpr UINT CF_OEMTEXT = 7;  // the same in the DOS character set

// Hooks and hook codes.
constexpr std::int16_t WH_KEYBOARD = 2;
constexpr std::int16_t HC_ACTION = 0;    // the event is being taken from the queue
constexpr std::int16_t HC_NOREMOVE = 3;  // an application only looked at the event

// Virtual keys used by the library.
constexpr WPARAM VK_CONTROL = 0x11;
constexpr WPARAM VK_INSERT = 0x2D;

// Global memory flags.
constexpr UINT GMEM_FIXED = 0x0000;
constexpr UINT GMEM_MOVEABLE = 0x0002;
constexpr UINT GMEM_ZEROINIT = 0x0040;
constexpr UINT GMEM_DDESHARE = 0x2000;

// LoadLibrary answers below this value are error codes, not instances.
constexpr HINSTANCE HINSTANCE_ERROR = 32;

// WEP's argument: the library is freed alone, or the whole system is ending.
constexpr std::int16_t WEP_FREE_DLL = 0;
constexpr std::int16_t WEP_SYSTEM_EXIT = 1;

// ---- KERNEL: global memory --------------------------------------------------------------------

// Allocates a block of dwBytes bytes with the given flags and returns its handle, or 0 when no
// memory is left or dwBytes is 0. The bytes are not cleared unless GMEM_ZEROINIT is given.
HGLOBAL GlobalAlloc(UINT wFlags, DWORD dwBytes);

// Locks a block and returns a pointer to its first byte, or a null pointer for a handle that
// names no block. Each lock must be matched by one GlobalUnlock.
LPVOID GlobalLock(HGLOBAL hMem);

// Undoes one GlobalLock. Returns TRUE while the block stays locked, FALSE once its lock count is
// 0 (also for a block that was not locked or a handle that names no block).
BOOL GlobalUnlock(HGLOBAL hMem);

// Returns the size of a block in bytes, or 0 for a handle that names no block.
DWORD GlobalSize(HGLOBAL hMem);

// Frees an unlocked block and returns 0; returns the handle itself, freeing nothing, when the
// handle names no block or the block is locked or belongs to the clipboard.
HGLOBAL GlobalFree(HGLOBAL hMem);

// ---- KERNEL: zero-terminated text and segments ------------------------------------------------

// Returns the number of characters before the terminating zero, or 0 for a null pointer. A text
// too long for the platform's 16-bit int (32768 characters or more) gives -1.
std::int16_t lstrlen(LPCSTR lpszString);

// Copies lpszSource with its terminating zero to lpszDest and returns lpszDest; with a null
// pointer for either it copies nothing and returns a null pointer.
LPSTR lstrcpy(LPSTR lpszDest, LPCSTR lpszSource);

// Undoes one lock of a data segment; the selector 0xFFFF (-1) names the data segment of the
// module that is running. Returns TRUE while the segment stays locked, else FALSE.
BOOL UnlockSegment(UINT uSegment);

// Returns the handle of the one task that runs in this process.
HTASK GetCurrentTask();

// ---- USER: windows ----------------------------------------------------------------------------

// Creates a top-level window with the given title and returns its handle (never 0 while handles
// last; 0 when they are used up).
HWND CreateWindow(LPCSTR lpszWindowName);

// Destroys a window: it closes the clipboard if the window held it open and stops being its
// owner. Returns FALSE for a handle that names no window.
BOOL DestroyWindow(HWND hwnd);

// Tells whether the handle names a window that exists.
BOOL IsWindow(HWND hwnd);

// ---- USER: hooks ------------------------------------------------------------------------------

// Puts a hook procedure at the front of the chain of hooks of type idHook and returns its handle,
// or 0 on failure. Only WH_KEYBOARD is supported. A hook for all tasks (hTask 0) must live in a
// loaded library, named by hInstance.
HHOOK SetWindowsHookEx(std::int16_t idHook, HOOKPROC lpfn, HINSTANCE hInstance, HTASK hTask);

// Passes an event on to the hook after hhk in its chain and returns that hook's answer. At the
// end of the chain, or for a handle no longer in a chain, the answer is 0: the event goes on to
// the application.
LRESULT CallNextHookEx(HHOOK hhk, std::int16_t code, WPARAM wParam, LPARAM lParam);

// Takes a hook out of its chain. Returns FALSE for a handle that names no installed hook.
BOOL UnhookWindowsHookEx(HHOOK hhk);

// ---- USER: clipboard --------------------------------------------------------------------------

// Opens the clipboard for a window (0 for no window). Fails while another window holds it open,
// or for a handle that names no window; a window that holds it open may open it again.
BOOL OpenClipboard(HWND hwnd);

// Closes the clipboard. Returns FALSE when it was not open.
BOOL CloseClipboard();

// Discards every format on the open clipboard, freeing their blocks, and makes the window that
// opened it the owner. Returns FALSE when the clipboard is not open.
BOOL EmptyClipboard();

// Returns the handle of the block that holds a format, or 0 when the clipboard is not open or
// holds no such format.
HGLOBAL GetClipboardData(UINT uFormat);

// Puts a block on the open clipboard as a format, replacing (and freeing) an earlier block of
// that format. From then on the block belongs to the clipboard. Returns the handle, or 0 when the
// clipboard is not open, the format is 0 or the handle names no block; then the block stays the
// caller's.
HGLOBAL SetClipboardData(UINT uFormat, HGLOBAL hMem);

// Returns the number of formats on the clipboard.
std::int16_t CountClipboardFormats();

// Returns the format after uFormat on the open clipboard (the first for 0), in the order they
// were set; 0 after the last one or when the clipboard is not open.
UINT EnumClipboardFormats(UINT uFormat);

// Returns the window that owns the clipboard: the last one that emptied it, or 0.
HWND GetClipboardOwner();

// ---- The loader -------------------------------------------------------------------------------

// Loads a library: its shared object and, beside it with the extension ".def", its module
// definition. A name without a slash is looked for in the program's own folder, then in the
// current folder. The first load of a module calls its LIBMAIN with the instance, the data
// segment, the heap size of the module definition and an empty command line; a further load
// only counts one more user. Returns the instance, or an error code below HINSTANCE_ERROR
// (2: file not found, 8: out of memory, 11: invalid module, 20: LIBMAIN refused to start);
// win16sim::LoaderMessage then tells what went wrong.
HINSTANCE LoadLibrary(LPCSTR lpszLibFileName);

// Drops one user of a library. When the last one goes, hooks whose procedures live in the library
// are taken out of their chains, WEP is called with WEP_FREE_DLL and the shared object is closed.
void FreeLibrary(HINSTANCE hInstance);

// Returns a procedure that a loaded library exports under a resident name, or a null pointer.
FARPROC GetProcAddress(HINSTANCE hInstance, LPCSTR lpszProcName);

// Returns a procedure that a loaded library exports under an ordinal, or a null pointer.
FARPROC GetProcAddress(HINSTANCE hInstance, WORD wOrdinal);
