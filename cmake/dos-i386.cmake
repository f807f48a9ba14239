# Build for DOS: real-mode .COM programs for a 386 or later under DOS 3.3 or later, made by the
# host's own g++. -m16 makes 32-bit code that runs in real mode (every instruction carries the
# operand- and address-size prefixes it needs), so one 64 KiB segment holds code, data, stack
# and buffers, with CS = DS = ES = SS as DOS sets them up for a .COM program. There is no C or
# C++ library: the programs are freestanding and bring their start code, their few library
# functions and their linker script (platform/dos/runtime/) with them. The standard library's
# header-only parts (std::string_view, std::span, std::array) are used as they are; their
# headers need the 32-bit C headers of the build machine (Debian: libc6-dev-i386).
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR i386)
set(CMAKE_CXX_COMPILER g++)

# The build is for DOS: the layer's DOS implementation, the two DOS programs, nothing else.
set(CYR_MSDOS ON)

# No library of any kind is linked, so the compiler's own test programs are not linked either.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

set(CYR_DOS_CODE_FLAGS
    "-m16 -march=i386 -ffreestanding -fno-exceptions -fno-rtti -fno-threadsafe-statics \
-fno-asynchronous-unwind-tables -fno-unwind-tables -fno-pic -fno-pie -fno-stack-protector \
-fno-builtin-malloc -ffunction-sections -fdata-sections -Os")
set(CMAKE_CXX_FLAGS_INIT "${CYR_DOS_CODE_FLAGS}")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-m16 -nostdlib -static -no-pie -Wl,--gc-sections -Wl,--no-warn-rwx-segments")

set(CMAKE_EXECUTABLE_SUFFIX .COM)
