#!/usr/bin/env bash
# The formatting stage: every C++ source and header that git tracks (*.cpp, *.h) is as the
# repository's .clang-format lays it out; clang-format --dry-run -Werror names each place that
# differs, and any such place fails the stage. Nothing is rewritten: to lay the sources out,
# run clang-format -i over the same files. Installs clang-format when the machine lacks it.
# .ci/run skips this stage while "format" is in its list of skipped stages (CI_SKIP).
set -euo pipefail
cd "$(dirname "$0")/../.."
exec </dev/null

. .ci/lib/setup.sh

need_commands clang-format=clang-format
[ -f .clang-format ] || { echo "format stage: no .clang-format in $PWD" >&2; exit 1; }

mapfile -d '' sources < <(git ls-files -z -- '*.cpp' '*.h')
[ "${#sources[@]}" -gt 0 ] || { echo "format stage: git lists no C++ sources" >&2; exit 1; }

log "checking ${#sources[@]} C++ files with $(clang-format --version)"
# At most 20 files per clang-format, on every core; any one that differs fails xargs.
if ! printf '%s\0' "${sources[@]}" |
    timeout 600 xargs -0 -n 20 -P "$(nproc)" clang-format --style=file --dry-run -Werror; then
    echo "format stage: the files named above differ from .clang-format's layout" >&2
    exit 1
fi
log "every C++ file is laid out as .clang-format says"
