# Cross build for 64-bit Windows with the MinGW-w64 compilers (x86_64-w64-mingw32). A global
# keyboard hook of a 64-bit library runs only in 64-bit processes. The programs run in a 64-bit
# Wine prefix, which runs 32-bit programs too.
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(CYR_MINGW_TARGET x86_64-w64-mingw32)
set(CYR_WINE_ARCH win64)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
