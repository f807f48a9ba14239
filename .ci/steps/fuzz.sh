#!/usr/bin/env bash
# Coverage-guided fuzzing: builds the fuzz preset (clang, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs every fuzz target at once for FUZZ_SECONDS (60 by default),
# each starting from its seed corpus, on FUZZ_JOBS processes in all (by default one per core).
# With fewer processes than targets, the targets take turns; with more, the extra processes go
# to the slowest targets first, several processes of one target sharing its growing corpus.
# Any crash, leak, sanitizer report, broken property, timeout or memory blow-up fails the stage;
# the input that found it is left in build-fuzz/findings/. Keep such an input in
# fuzz/regressions/<target>/ once the fault is mended.
#
# A campaign: FUZZ_SECONDS=1800 FUZZ_JOBS=8 FUZZ_MERGE=1 bash .ci/steps/fuzz.sh
# With FUZZ_MERGE=1, once every run is over without a finding, each seed corpus in fuzz/corpus/ is
# made anew from its named seeds (the hand-made examples) and the fewest inputs, among the old
# seeds and all that the runs found, that reach every coverage feature they reach (-merge=1), so
# that the committed corpora stay small.
set -euo pipefail
cd "$(dirname "$0")/../.."
exec </dev/null

seconds=${FUZZ_SECONDS:-60}
jobs=${FUZZ_JOBS:-$(nproc)}
merge=${FUZZ_MERGE:-0}
case "$seconds$jobs" in
    *[!0-9]*) echo "FUZZ_SECONDS and FUZZ_JOBS must be whole numbers" >&2; exit 2 ;;
esac
[ "$jobs" -ge 1 ] || jobs=1

# shellcheck source=../lib/setup.sh
. .ci/lib/setup.sh
need_commands clang++=clang

cmake --workflow --preset fuzz

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

# The slowest targets first: they get the processes beyond one per target.
targets=()
for name in fuzz_scanner fuzz_blocks fuzz_dictionary; do
    [ -x "build-fuzz/bin/$name" ] && targets+=("$name")
done
for fuzzer in build-fuzz/bin/fuzz_*; do
    name=$(basename "$fuzzer")
    case " ${targets[*]} " in *" $name "*) ;; *) targets+=("$name") ;; esac
done

# Options of one target beyond the common ones. The translator targets read at most 3 header
# bytes, 511 of dictionary and 512 of text (fuzz/translator_input.h): longer inputs only carry
# bytes that nothing reads.
target_options() {
    case "$1" in
        fuzz_scanner | fuzz_blocks | fuzz_dictionary) echo "-max_len=$((3 + 511 + 512))" ;;
    esac
}

findings=build-fuzz/findings
rm -rf "$findings" build-fuzz/corpus build-fuzz/merged
mkdir -p build-fuzz/corpus

# Processes per target.
declare -A processes
for name in "${targets[@]}"; do
    processes[$name]=1
done
extra=$((jobs - ${#targets[@]}))
while [ "$extra" -gt 0 ]; do
    for name in "${targets[@]}"; do
        [ "$extra" -gt 0 ] || break
        processes[$name]=$((processes[$name] + 1))
        extra=$((extra - 1))
    done
done

# Runs one process of a target; its log is build-fuzz/corpus/<target>.<n>.log.
run_one() {
    local name=$1 n=$2
    # shellcheck disable=SC2046  # target_options gives whole words or nothing
    timeout $((seconds + 300)) "build-fuzz/bin/$name" -max_total_time="$seconds" -timeout=10 \
        -rss_limit_mb=2048 -print_final_stats=1 $(target_options "$name") \
        -dict=fuzz/dictionaries/text.dict -artifact_prefix="$findings/$name/" \
        "build-fuzz/corpus/$name" "fuzz/corpus/$name" >"build-fuzz/corpus/$name.$n.log" 2>&1
}

echo "fuzzing ${#targets[@]} targets for ${seconds}s on $jobs processes"
# Each run's outcome is read from its log and its findings, not from its exit status.
running=0
for name in "${targets[@]}"; do
    # The grown corpus lives here; the seeds in the tree stay as they are.
    mkdir -p "build-fuzz/corpus/$name" "$findings/$name"
    for ((n = 1; n <= processes[$name]; n++)); do
        if [ "$running" -ge "$jobs" ]; then
            wait -n || true
            running=$((running - 1))
        fi
        echo "--- $name (process $n of ${processes[$name]})"
        run_one "$name" "$n" &
        running=$((running + 1))
    done
done
wait || true
failed=0

# The figures of one target: executions summed over its processes; coverage (edges and
# features) the highest that one of them reached.
echo
echo "fuzzing summary (target, executions, coverage, findings):"
for name in "${targets[@]}"; do
    executions=0
    coverage=0
    features=0
    for log in "build-fuzz/corpus/$name".*.log; do
        units=$(awk '/^stat::number_of_executed_units:/ {print $2}' "$log" | tail -n 1)
        executions=$((executions + ${units:-0}))
        read -r cov ft < <(grep -oE 'cov: [0-9]+ ft: [0-9]+' "$log" | tail -n 1 |
            awk '{print $2, $4}') || true
        [ "${cov:-0}" -gt "$coverage" ] && coverage=$cov
        [ "${ft:-0}" -gt "$features" ] && features=$ft
        if ! grep -qE '^#[0-9]+[[:space:]]+DONE' "$log"; then
            echo "!!! $name: $log has no final line:"
            tail -n 60 "$log"
            failed=1
        fi
    done
    found=$(find "$findings/$name" -type f | wc -l)
    printf '  %-20s %12d executions  cov %5d  ft %6d  findings %d\n' \
        "$name" "$executions" "$coverage" "$features" "$found"
    if [ "$found" -ne 0 ]; then
        echo "!!! $name found a fault:"
        ls "$findings/$name"
        for log in "build-fuzz/corpus/$name".*.log; do
            grep -q -E 'ERROR|property broken|Test unit written' "$log" && tail -n 60 "$log"
        done
        failed=1
    fi
done
if [ "$failed" -ne 0 ]; then
    echo "fuzzing found faults; the inputs are in $findings/"
    exit 1
fi

if [ "$merge" = 1 ]; then
    echo
    echo "merging what the runs found into fuzz/corpus/"
    for name in "${targets[@]}"; do
        seeds="fuzz/corpus/$name"
        fresh="build-fuzz/merged/$name"
        mkdir -p "$fresh"
        # Named seeds stay whatever they cover; the others are named by their SHA-1.
        find "$seeds" -maxdepth 1 -type f ! -regex '.*/[0-9a-f]\{40\}' -exec cp {} "$fresh/" \;
        # shellcheck disable=SC2046
        timeout 1800 "build-fuzz/bin/$name" -merge=1 -timeout=10 -rss_limit_mb=2048 \
            $(target_options "$name") "$fresh" "$seeds" "build-fuzz/corpus/$name" \
            >"build-fuzz/merged/$name.log" 2>&1
        find "$seeds" -maxdepth 1 -type f -delete
        cp "$fresh"/* "$seeds/"
        echo "  $name: $(find "$seeds" -type f | wc -l) inputs," \
            "$(find "$seeds" -type f -exec cat {} + | wc -c) bytes"
    done
fi
