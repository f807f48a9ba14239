#!/usr/bin/env bash
# Coverage-guided fuzzing: builds the fuzz preset (clang, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs every fuzz target for FUZZ_SECONDS (60 by default),
# starting from its seed corpus. Any crash, leak, sanitizer report, broken property, timeout or
# memory blow-up fails the stage; the input that found it is left in build-fuzz/findings/.
# Keep such an input in fuzz/regressions/<target>/ once the fault is mended.
set -euo pipefail
cd "$(dirname "$0")/../.."

seconds=${FUZZ_SECONDS:-60}

if ! command -v clang++ >/dev/null 2>&1; then
    echo "installing clang"
    export DEBIAN_FRONTEND=noninteractive
    timeout 600 apt-get update
    timeout 900 apt-get install -y --no-install-recommends clang
fi

cmake --workflow --preset fuzz

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

findings=build-fuzz/findings
rm -rf "$findings" build-fuzz/corpus
summary=()
failed=0
for fuzzer in build-fuzz/bin/fuzz_*; do
    name=$(basename "$fuzzer")
    corpus=build-fuzz/corpus/$name  # grows during the run; the seeds in the tree stay as they are
    mkdir -p "$corpus" "$findings/$name"
    log=build-fuzz/corpus/$name.log
    echo "--- $name for ${seconds}s"
    status=0
    timeout $((seconds + 120)) "$fuzzer" -max_total_time="$seconds" -timeout=10 \
        -rss_limit_mb=2560 -print_final_stats=1 \
        -dict=fuzz/dictionaries/text.dict -artifact_prefix="$findings/$name/" \
        "$corpus" "fuzz/corpus/$name" >"$log" 2>&1 || status=$?
    done_line=$(grep -E '^#[0-9]+[[:space:]]+DONE' "$log" | tail -n 1 || true)
    executions=$(grep -E '^stat::number_of_executed_units:' "$log" | awk '{print $2}' || true)
    summary+=("$name: ${executions:-?} executions; ${done_line:-no final line}")
    if [ "$status" -ne 0 ] || [ -n "$(ls -A "$findings/$name")" ]; then
        echo "!!! $name found a fault (exit $status):"
        tail -n 60 "$log"
        failed=1
    fi
done

echo
echo "fuzzing summary:"
printf '  %s\n' "${summary[@]}"
if [ "$failed" -ne 0 ]; then
    echo "fuzzing found faults; the inputs are in $findings/"
    exit 1
fi
