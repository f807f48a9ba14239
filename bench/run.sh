#!/usr/bin/env bash
# The benchmark in one command: installs the peer tools that are missing, builds the release
# preset (unless --build names a build folder), then runs bench/benchmark.py with the same
# arguments (bench/run.sh --help lists them). --smoke runs a few MiB once, as CI does; the full
# run takes several minutes.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

need_packages=()
for tool_package in msgunfmt:gettext iconv:libc-bin uconv:icu-devtools perl:perl sed:sed \
    awk:mawk cut:coreutils sort:coreutils dd:coreutils taskset:util-linux python3:python3 \
    /usr/bin/time:time; do
    tool=${tool_package%%:*}
    package=${tool_package#*:}
    command -v "$tool" >/dev/null 2>&1 || need_packages+=("$package")
done
if [ "${#need_packages[@]}" -gt 0 ]; then
    echo "installing ${need_packages[*]}"
    export DEBIAN_FRONTEND=noninteractive
    timeout 600 apt-get update
    timeout 900 apt-get install -y --no-install-recommends "${need_packages[@]}"
fi

case " $* " in
    *" --build "* | *" --help "* | *" -h "*) ;;
    *) (cd "$root" && cmake --workflow --preset release >/dev/null) ;;
esac
exec python3 "$root/bench/benchmark.py" "$@"
