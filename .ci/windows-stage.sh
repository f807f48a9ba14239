#!/usr/bin/env bash
# windows-stage.sh ARCH: the Windows stages (win32.sh, win64.sh in steps/). Builds every program
# as a Windows executable or library of ARCH (win32: 32-bit, win64: 64-bit) with the MinGW-w64
# cross compilers and runs their end-to-end tests under Wine (the installer's round trip among
# them), in a fresh Wine prefix in a temporary folder, with the null display driver. Installs
# what a fresh machine lacks. Every wait is bounded; any failure fails the stage.
set -euo pipefail
arch="${1:?usage: windows-stage.sh win32|win64}"
cd "$(dirname "$0")/.."
root="$PWD"
exec </dev/null

. .ci/lib/setup.sh

# The 32-bit Wine, for the 32-bit build; a 64-bit prefix holds Wine's 32-bit half as well. The
# compilers are the posix-threads ones; when they lack, the package of both kinds is installed.
packages=(wine wine32:i386)
case "$arch" in
    win32) installed g++-mingw-w64-i686-posix || packages+=(g++-mingw-w64-i686) ;;
    win64)
        packages+=(wine64)
        installed g++-mingw-w64-x86-64-posix || packages+=(g++-mingw-w64-x86-64)
        # The 64-bit hosts' 32-bit companion, built beside them with the 32-bit compilers.
        installed g++-mingw-w64-i686-posix || packages+=(g++-mingw-w64-i686)
        ;;
    *) echo "windows-stage.sh: ARCH must be win32 or win64" >&2; exit 2 ;;
esac
# GoogleTest's sources; the Russian locale's source, compiled for the tests of Cyrillic names
# (cmake/wine-run.sh); the 32-bit C headers that the standard library's headers need under -m16
# (the DOS build, whose programs the packages ship).
packages+=(googletest locales libc6-dev-i386)
need_packages "${packages[@]}"
# The X display on which the hook tests run a second time, with Wine's own X11 driver; the
# installer's maker; the icons' drawing.
need_commands Xvfb=xvfb makensis=nsis python3=python3

# The installer and the zip ship the DOS programs: the DOS build (preset dos, into build-dos/)
# comes first.
log "building the DOS programs for the $arch packages (build-dos/)"
started=$SECONDS
timeout 300 cmake --workflow --preset dos
printf 'the DOS build took %d s\n' $((SECONDS - started))

# A fresh Wine prefix of this run only, and one for the X display; their servers and the display
# are stopped and the folder removed at the end.
scratch="$(mktemp -d)"
export WINEPREFIX="$scratch/wine"
xvfb_pid=""
cleanup() {
    timeout 30 wineserver -k >/dev/null 2>&1 || true
    WINEPREFIX="$scratch/wine-x11" timeout 30 wineserver -k >/dev/null 2>&1 || true
    [ -z "$xvfb_pid" ] || kill "$xvfb_pid" 2>/dev/null || true
    rm -rf "$scratch"
}
trap cleanup EXIT

log "creating the $arch Wine prefix $WINEPREFIX (null display driver)"
started=$SECONDS
timeout 400 "$root/cmake/wine-run.sh" "$arch" "$WINEPREFIX" --prepare
printf 'prefix ready after %d s\n' $((SECONDS - started))

log "building the $arch programs and running their tests under Wine"
started=$SECONDS
timeout 1200 cmake --workflow --preset "$arch"
printf '%s build and tests took %d s\n' "$arch" $((SECONDS - started))

log "waiting for Wine to end"
timeout 60 wineserver -w

# The tests of the keyboard hook once more, as on a user's desktop: on an X display (Xvfb),
# through Wine's X11 driver in a prefix of its own, where focus, keys and the clipboard pass
# through a real display server.
log "the hook tests on an X display (Xvfb, Wine's X11 driver)"
started=$SECONDS
exec 7<> "$scratch/display"
Xvfb -displayfd 7 -screen 0 1024x768x24 -nolisten tcp >"$scratch/xvfb.log" 2>&1 &
xvfb_pid=$!
display=""
for _ in $(seq 100); do
    display=$(head -n1 "$scratch/display" 2>/dev/null || true)
    [ -n "$display" ] && break
    sleep 0.1
done
[ -n "$display" ] || { cat "$scratch/xvfb.log" >&2; echo "Xvfb did not start" >&2; exit 1; }
(
    export DISPLAY=":$display" WINEPREFIX="$scratch/wine-x11" WINEARCH="$arch" WINEDEBUG=-all
    export WINEDLLOVERRIDES="mscoree,mshtml="
    timeout 180 wineboot -i >"$scratch/wineboot-x11.log" 2>&1 ||
        { cat "$scratch/wineboot-x11.log" >&2; exit 1; }
    timeout 600 wine "$root/build-$arch/bin/kbdxlat_dll_test.exe" --gtest_brief=1 </dev/null
    timeout 60 wineserver -w
)
printf 'the hook tests on the X display took %d s\n' $((SECONDS - started))
