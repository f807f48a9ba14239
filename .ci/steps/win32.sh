#!/usr/bin/env bash
# The 32-bit Windows stage: every program built for 32-bit Windows, its tests run under Wine
# (see ../windows-stage.sh), the installer among them. The installer and the zip ship the DOS
# programs, so the DOS build (preset dos, into build-dos/) comes first; the installer is made
# with makensis (package nsis) and the icons are drawn with Python. Installs what a fresh
# machine lacks; every wait is bounded.
set -euo pipefail
cd "$(dirname "$0")/../.."
exec </dev/null

installed() { # installed PACKAGE: true when dpkg has the package installed
    [ "$(dpkg-query -W -f='${Status}' "$1" 2>/dev/null)" = "install ok installed" ]
}

need_packages=()
command -v makensis >/dev/null 2>&1 || need_packages+=(nsis)
command -v python3 >/dev/null 2>&1 || need_packages+=(python3)
# The 32-bit C headers, which the standard library's headers need under -m16 (the DOS build).
installed libc6-dev-i386 || need_packages+=(libc6-dev-i386)
if [ "${#need_packages[@]}" -gt 0 ]; then
    printf '\n--- installing %s ---\n' "${need_packages[*]}"
    export DEBIAN_FRONTEND=noninteractive
    timeout 600 apt-get update
    timeout 900 apt-get install -y --no-install-recommends "${need_packages[@]}"
fi

printf '\n--- building the DOS programs for the win32 packages (build-dos/) ---\n'
started=$SECONDS
timeout 300 cmake --workflow --preset dos
printf 'the DOS build took %d s\n' $((SECONDS - started))

exec bash .ci/windows-stage.sh win32
