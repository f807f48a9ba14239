#!/usr/bin/env bash
# The DOS stage: builds SWCONV.COM and TEXCOPY.COM (preset dos) and the native programs, then
# runs the DOS end-to-end cases in DOSBox, one DOSBox start per program, comparing what DOS
# gives with what the native build gives on the same inputs (tests/dos/dosbox_test.py).
# Installs what a fresh machine lacks. Every wait is bounded; any failure fails the stage.
set -euo pipefail
cd "$(dirname "$0")/../.."
exec </dev/null

. .ci/lib/setup.sh

need_commands dosbox=dosbox python3=python3
# The 32-bit C headers, which the standard library's headers need under -m16.
need_packages libc6-dev-i386

started=$SECONDS
log "building the DOS programs (build-dos/) and the native ones (build/)"
timeout 600 cmake --workflow --preset dos
timeout 900 cmake --workflow --preset release
for program in SWCONV TEXCOPY; do
    printf '%s.COM: %d bytes\n' "$program" "$(stat -c %s "build-dos/bin/$program.COM")"
done
printf 'builds took %d s\n' $((SECONDS - started))

log "running the DOS cases in DOSBox"
started=$SECONDS
timeout 600 python3 tests/dos/dosbox_test.py --native build/bin --dos build-dos/bin
printf 'DOS cases took %d s\n' $((SECONDS - started))
