# Build for Windows 3.1: KBDXLAT.DLL and its host KBDHOST.EXE as NE modules for 16-bit protected
# mode on a 386 or later, made by the host's own g++. As in the DOS build (dos-i386.cmake), -m16
# makes 32-bit code that runs in 16-bit segments, every instruction carrying the operand- and
# address-size prefixes it needs; there is no C or C++ library, and each module brings its
# runtime and linker script with it (platform/win16/runtime/). The 16-bit flags are given to
# the 16-bit targets only, so that the same build also makes the NE writer (platform/ne/), a
# host tool, with the plain flags: the compiler stays the build machine's.
set(CMAKE_CXX_COMPILER g++)

# The build is for Windows 3.1: the NE writer, the 16-bit runtime, the library and its host.
set(CYR_WIN16 ON)

set(CYR_WIN16_CODE_FLAGS
    -m16 -march=i386 -ffreestanding -fno-exceptions -fno-rtti -fno-threadsafe-statics
    -fno-asynchronous-unwind-tables -fno-unwind-tables -fno-pic -fno-pie -fno-stack-protector
    -fno-builtin-malloc -ffunction-sections -fdata-sections -Os)
set(CYR_WIN16_LINK_FLAGS
    -m16 -nostdlib -static -no-pie -Wl,--gc-sections -Wl,--no-warn-rwx-segments -Wl,--build-id=none
    # Code and data are both linked at offset 0, each the start of a segment of its own.
    -Wl,--no-check-sections)
