#!/usr/bin/env bash
# The Windows 3.1 stage: builds KBDXLAT.DLL and its host KBDHOST.EXE as NE modules (preset win16:
# the 16-bit code from g++ -m16, the NE files from our NE writer, built in the same run), then
# runs their end-to-end tests under Wine's 16-bit subsystem, on an X display and in a Wine prefix
# of the test's own (tests/win16/win16_test.py, through ctest). Installs what a fresh machine
# lacks. Every wait is bounded; any failure fails the stage.
set -euo pipefail
cd "$(dirname "$0")/../.."
exec </dev/null

. .ci/lib/setup.sh

# Wine with its 32-bit half, which carries the 16-bit subsystem; the 32-bit C headers, which the
# standard library's headers need under -m16; the X display, the typing and the screenshot.
need_packages wine wine32:i386 libc6-dev-i386
need_commands Xvfb=xvfb xdotool=xdotool import=imagemagick python3=python3

log "building KBDXLAT.DLL and KBDHOST.EXE (build-win16/) and running their tests under Wine"
started=$SECONDS
timeout 900 cmake --workflow --preset win16
for module in KBDXLAT.DLL KBDHOST.EXE; do
    printf '%s: %d bytes\n' "$module" "$(stat -c %s "build-win16/bin/$module")"
done
printf 'the Windows 3.1 build and tests took %d s\n' $((SECONDS - started))

# The NE writer's own runs: modules it writes started by Wine's 16-bit subsystem, and their DOS
# stub run by DOSBox. These tests exist only in a build configured where Wine and DOSBox are
# installed, which the README's test run on a fresh machine is not.
need_commands dosbox=dosbox
log "running the NE writer's modules under Wine and DOSBox (build-ne-runs/)"
started=$SECONDS
cmake --preset test -B build-ne-runs >/dev/null
timeout 600 cmake --build build-ne-runs -j"$(nproc)" --target ne_wine_test ne_dos_stub_test
timeout 900 ctest --test-dir build-ne-runs -R '^(UnderWine|DosStub)\.' --output-on-failure \
    --timeout 600 --no-tests=error
printf "the NE writer's runs took %d s\n" $((SECONDS - started))
