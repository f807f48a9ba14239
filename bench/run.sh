#!/usr/bin/env bash
# The benchmark in one command: installs the peer tools that are missing, builds the release
# preset (unless --build names a build folder), then runs bench/benchmark.py with the same
# arguments (bench/run.sh --help lists them). --smoke runs a few MiB once, as CI does; the full
# run takes several minutes.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

. "$root/.ci/lib/setup.sh"

need_commands msgunfmt=gettext iconv=libc-bin uconv=icu-devtools perl=perl sed=sed awk=mawk \
    cut=coreutils sort=coreutils dd=coreutils taskset=util-linux python3=python3 \
    /usr/bin/time=time

case " $* " in
    *" --build "* | *" --help "* | *" -h "*) ;;
    *) (cd "$root" && cmake --workflow --preset release >/dev/null) ;;
esac
exec python3 "$root/bench/benchmark.py" "$@"
