#!/usr/bin/env bash
# Throughput of wmill on 64 MiB of generated code page 1251 prose, once with a
# 30,000-entry glossary of its words and once with the 66-entry transliteration
# table of examples/, beside cat of the same file. Each figure is the median of
# 5 runs; the data is made once into bench/data/ and is the same on every run.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
cmake --workflow --preset release >/dev/null

bin="$root/build/bin"
data="$root/bench/data"
mkdir -p "$data"
text="$data/text-64m.txt"
glossary="$data/glossary-30000.dic"
translit="$root/examples/translit-1251.dic"
[ -s "$text" ] || "$bin/bench_generate" text "$text" 64
[ -s "$glossary" ] || "$bin/bench_generate" glossary "$glossary" 30000
out="$data/out.txt"
runs=5

seconds() { # seconds COMMAND...: wall time of one run, in nanoseconds
    local start end
    start=$(date +%s%N)
    "$@" >/dev/null
    end=$(date +%s%N)
    echo $((end - start))
}

median() { # median COMMAND...: median wall time of $runs runs, in nanoseconds
    local times=() run
    for run in $(seq "$runs"); do
        times+=("$(seconds "$@")")
    done
    printf '%s\n' "${times[@]}" | sort -n | sed -n "$(((runs + 1) / 2))p"
}

cat_to() { cat "$1" >"$2"; }

mebibytes=$(($(stat -c %s "$text") / 1048576))
printf 'input: %s MiB of code page 1251 text; medians of %d runs\n' "$mebibytes" "$runs"
cat_time=$(median cat_to "$text" "$out")
report() { # report NAME NANOSECONDS
    awk -v name="$1" -v ns="$2" -v cat="$cat_time" -v size="$mebibytes" 'BEGIN {
        printf "%-28s %8.3f s %9.1f MiB/s %7.3f x cat\n", name, ns / 1e9, size / (ns / 1e9), cat / ns
    }'
}
report "cat" "$cat_time"
report "wmill, 30,000-entry glossary" "$(median "$bin/wmill" "$text" "$out" "$glossary")"
report "wmill, 66-entry translit" "$(median "$bin/wmill" "$text" "$out" "$translit")"
rm -f "$out"
