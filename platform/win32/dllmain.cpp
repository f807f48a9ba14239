// The entry of KBDXLAT.dll from the Windows loader: loading the library into a process runs its
// initialisation LIBMAIN, and unloading it runs its exit procedure WEP, as the Windows 3.1
// loader did. A global hook loads the library into every process that takes a key, so both run
// once per process.
#include "win16/api.h"

extern "C" {
std::int16_t LIBMAIN(HINSTANCE hInstance, WORD wDataSegment, WORD wHeapSize, LPSTR lpszCmdLine);
std::int16_t WEP(std::int16_t bSystemExit);
}

namespace {

// Win32 gives a library no data segment selector of its own.
constexpr WORD kNoDataSegment = 0;

char emptyCommandLine[] = "";

}  // namespace

// KBDXLAT_HEAP_SIZE is the HEAPSIZE of the module definition, handed to LIBMAIN as the
// Windows 3.1 loader did.
extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
    switch (reason) {
        case DLL_PROCESS_ATTACH:
            // LIBMAIN always lets the load succeed; its answer is passed on all the same.
            return LIBMAIN(instance, kNoDataSegment, KBDXLAT_HEAP_SIZE, emptyCommandLine) != 0;
        case DLL_PROCESS_DETACH:
            // A process that is ending (reserved not null) is the system exit of WEP's terms.
            WEP(reserved != nullptr ? 1 : 0);
            return TRUE;
        default:
            return TRUE;
    }
}
