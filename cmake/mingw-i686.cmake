# Cross build for 32-bit Windows with the MinGW-w64 compilers (i686-w64-mingw32). A global
# keyboard hook of a 32-bit library runs only in 32-bit processes; the 64-bit build
# (mingw-x86_64.cmake) covers the others. The programs run in a 32-bit Wine prefix.
set(CMAKE_SYSTEM_PROCESSOR x86)
set(CYR_MINGW_TARGET i686-w64-mingw32)
set(CYR_WINE_ARCH win32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
