#!/usr/bin/env bash
# wine-run.sh ARCH DEFAULT-PREFIX [--locale=NAME] PROGRAM [ARGUMENT...]: runs a Windows program
# under Wine, the way the tests of the Windows builds need it: in the prefix that WINEPREFIX
# names (else in DEFAULT-PREFIX), of the kind ARCH (win32: 32-bit programs only; win64: 64-bit
# and 32-bit), with Wine's own diagnostics off, with no .NET or HTML engine installed, and with
# the null display driver, so that windows, focus, keyboard input and the clipboard work without
# any display. A prefix that does not exist yet is created first; tests that run at the same
# time wait for one another while that happens. With --locale the program runs in that POSIX
# locale (such as ru_RU.UTF-8), from which Wine takes its Windows locale and code pages; a
# locale the system lacks is compiled beside the prefix first (localedef, from Debian's
# locales). With --prepare in place of the program it only makes sure that the prefix exists
# and Wine runs in it.
set -euo pipefail
[ "$#" -ge 3 ] || {
    echo "usage: wine-run.sh ARCH DEFAULT-PREFIX [--locale=NAME] PROGRAM [ARGUMENT...]" >&2
    exit 2
}
case "$1" in
    win32 | win64) export WINEARCH="$1" ;;
    *) echo "wine-run.sh: ARCH must be win32 or win64, not '$1'" >&2; exit 2 ;;
esac
export WINEPREFIX="${WINEPREFIX:-$2}"
shift 2
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
unset DISPLAY WAYLAND_DISPLAY

# Creates the prefix with the null display driver, unless it is complete already (the marker is
# written last). Creation is bounded: a Wine that hangs fails the run instead of stalling it.
ensure_prefix() {
    local marker="$WINEPREFIX/.cyr-null-driver"
    [ -e "$marker" ] && return 0
    mkdir -p "$(dirname "$WINEPREFIX")"
    exec 9>"$WINEPREFIX.lock"
    flock -w 300 9 || { echo "wine-run.sh: timed out waiting for $WINEPREFIX.lock" >&2; exit 1; }
    if [ ! -e "$marker" ]; then
        local log="$WINEPREFIX.log"
        if ! { timeout 180 wineboot -i &&
               timeout 60 wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f &&
               timeout 60 wineserver -w; } </dev/null >"$log" 2>&1; then
            echo "wine-run.sh: could not create the Wine prefix $WINEPREFIX:" >&2
            cat "$log" >&2
            exit 1
        fi
        touch "$marker"
    fi
    exec 9>&-
}

# Brings up the Wine server and Wine's own services, unless they run already, detached from
# this program's standard streams: services started by the program itself would inherit its
# output pipe and hold it open long after the program ended. The server stays 10 seconds after
# its last program, so that consecutive tests find it running.
start_server() {
    wineserver -p10 </dev/null >/dev/null 2>&1 || true  # fails only when one runs already
    if ! timeout 120 wineboot </dev/null >/dev/null 2>&1; then
        echo "wine-run.sh: Wine did not start in $WINEPREFIX" >&2
        exit 1
    fi
}

# Runs in the locale $1: the system's own if it has it, else one compiled into a folder beside
# the prefix (once; tests that run at the same time wait for one another while that happens).
use_locale() {
    local name="$1"
    if [ "$(LC_ALL="$name" locale charmap 2>/dev/null)" != "UTF-8" ]; then
        local folder="$WINEPREFIX.locales"
        export LOCPATH="$folder"
        mkdir -p "$folder"
        exec 8>"$folder.lock"
        flock -w 300 8 || { echo "wine-run.sh: timed out waiting for $folder.lock" >&2; exit 1; }
        if [ ! -e "$folder/$name/.complete" ]; then
            local source="${name%%.*}"
            if ! timeout 120 localedef -i "$source" -f UTF-8 "$folder/$name" >"$folder.log" 2>&1; then
                echo "wine-run.sh: cannot compile the locale $name:" >&2
                cat "$folder.log" >&2
                exit 1
            fi
            touch "$folder/$name/.complete"
        fi
        exec 8>&-
    fi
    export LC_ALL="$name"
}

ensure_prefix
start_server
[ "$1" = --prepare ] && exit 0
case "$1" in
    --locale=*) use_locale "${1#--locale=}"; shift ;;
esac
exec wine "$@"
