# What the two MinGW-w64 cross builds share; the tool chain file that includes this one sets
# CYR_MINGW_TARGET (the compilers' prefix), CMAKE_SYSTEM_PROCESSOR and CYR_WINE_ARCH (the kind
# of Wine prefix the programs need). Every program is linked with its runtime inside (-static
# -static-libgcc -static-libstdc++), so a .exe or .dll needs nothing beside itself but the
# system's own libraries.
#
# Programs built here run under Wine for the tests (see wine-run.sh beside this file).
set(CMAKE_SYSTEM_NAME Windows)

# The compilers with the POSIX thread model: the other one (win32) of GCC 12 has no std::mutex,
# which the test framework and wmill's translation on several threads need.
set(CMAKE_C_COMPILER ${CYR_MINGW_TARGET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${CYR_MINGW_TARGET}-g++-posix)
set(CMAKE_RC_COMPILER ${CYR_MINGW_TARGET}-windres)
set(CMAKE_OBJCOPY ${CYR_MINGW_TARGET}-objcopy CACHE FILEPATH "objcopy for Windows objects")
set(CMAKE_OBJDUMP ${CYR_MINGW_TARGET}-objdump CACHE FILEPATH "objdump for Windows images")

# Libraries and headers come from the cross tool chain only; programs run on the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${CYR_MINGW_TARGET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CYR_STATIC_RUNTIME "-static -static-libgcc -static-libstdc++")
set(CMAKE_EXE_LINKER_FLAGS_INIT "${CYR_STATIC_RUNTIME}")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "${CYR_STATIC_RUNTIME}")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "${CYR_STATIC_RUNTIME}")

# Tests start the Windows programs through Wine, in a Wine prefix of the build's own unless
# WINEPREFIX names one.
set(CMAKE_CROSSCOMPILING_EMULATOR
    ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh ${CYR_WINE_ARCH} ${CMAKE_BINARY_DIR}/wine-prefix)
