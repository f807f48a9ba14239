#!/usr/bin/env bash
# Throughput of the DOS tools on a generated 64 MiB code page 866 text, against the plain
# tools that bound them:
#   swconv  against writing its output's size of zeros (head -c N /dev/zero > file), the
#           floor for a program whose output is about twelve times its input;
#   texcopy against cut -b1-100 on the same file, and cat as the floor.
# Each command runs 5 times, the commands taking turns; the medians are shown in MiB/s with
# their ratios (a ratio above 1 means faster than the reference).
# Usage: bench/dos_tools.sh [BUILD_DIR]   (default build/, built by the release preset)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
if [ -z "${1:-}" ]; then
    (cd "$root" && cmake --workflow --preset release >/dev/null)
fi
bin="$build/bin"
data="$root/bench/data/dos_tools"
runs=5
size=$((64 * 1024 * 1024))
mkdir -p "$data"
cd "$data"

# The input: lines of 1 to 30 Russian words with some punctuation, a few lines longer than
# 255 characters, CR LF line ends; a 1 MiB block made from a fixed seed, repeated.
if [ ! -f BENCH.TXT ] || [ "$(stat -c %s BENCH.TXT)" -ne "$size" ]; then
    awk 'BEGIN {
        n = split("снег дорога река белый дети лепят снеговик собака ворона вечер окно " \
                  "горит свет пахнет свежий хлеб зима деревня утро первый старый лес " \
                  "поле дом печь тепло мороз солнце ветер тишина", words, " ")
        seed = 866; total = 0
        while (total < 1048576) {
            seed = (seed * 1103515245 + 12345) % 2147483648
            count = 1 + int(seed / 65536) % 30
            if (seed % 97 == 0) count = 60
            line = ""
            for (i = 0; i < count; i++) {
                seed = (seed * 1103515245 + 12345) % 2147483648
                word = words[1 + int(seed / 65536) % n]
                if (i == 0) word = toupper(substr(word, 1, 1)) substr(word, 2)
                line = line (i ? " " : "") word
            }
            line = line "."
            printf "%s\r\n", line
            total += length(line) + 2
        }
    }' | iconv -f UTF-8 -t CP866 >block.txt
    : >BENCH.TXT
    while [ "$(stat -c %s BENCH.TXT)" -lt "$size" ]; do cat block.txt >>BENCH.TXT; done
    truncate -s "$size" BENCH.TXT
    rm -f block.txt
fi

now() { date +%s%N; }

# time_once NAME COMMAND: runs COMMAND (a shell string) once, appends its time in ns.
declare -A times
time_once() {
    local name=$1 command=$2 start end
    rm -f BENCHsw.TXT output.tex zeros.out cut.out cat.out
    start=$(now)
    bash -c "$command" >/dev/null
    end=$(now)
    times[$name]="${times[$name]:-} $((end - start))"
}

median() { printf '%s\n' $1 | sort -n | sed -n "$(( (runs + 1) / 2 ))p"; }

"$bin/swconv" BENCH.TXT >/dev/null
out_size=$(stat -c %s BENCHsw.TXT)

for ((run = 0; run < runs; run++)); do
    time_once swconv "'$bin/swconv' BENCH.TXT"
    time_once zeros "head -c $out_size /dev/zero > zeros.out"
    time_once texcopy "'$bin/texcopy' BENCH.TXT"
    time_once cut "cut -b1-100 BENCH.TXT > cut.out"
    time_once cat "cat BENCH.TXT > cat.out"
done
rm -f BENCHsw.TXT output.tex zeros.out cut.out cat.out

mibps() { awk -v bytes="$1" -v ns="$2" 'BEGIN { printf "%8.1f", bytes / 1048576 / (ns / 1e9) }'; }
ratio() { awk -v reference="$1" -v ns="$2" 'BEGIN { printf "%.2f", reference / ns }'; }

for name in swconv zeros texcopy cut cat; do
    declare "m_$name=$(median "${times[$name]}")"
done
printf 'input %d MiB, swconv output %.1f MiB; medians of %d runs\n' \
    $((size / 1048576)) "$(awk -v b="$out_size" 'BEGIN { print b / 1048576 }')" "$runs"
printf '  swconv            %s MiB/s written  (%s MiB/s read)\n' \
    "$(mibps "$out_size" "$m_swconv")" "$(mibps "$size" "$m_swconv")"
printf '  head -c N >file   %s MiB/s written\n' "$(mibps "$out_size" "$m_zeros")"
printf '  swconv / floor    %s\n' "$(ratio "$m_zeros" "$m_swconv")"
printf '  texcopy           %s MiB/s read\n' "$(mibps "$size" "$m_texcopy")"
printf '  cut -b1-100       %s MiB/s read\n' "$(mibps "$size" "$m_cut")"
printf '  cat               %s MiB/s read\n' "$(mibps "$size" "$m_cat")"
printf '  texcopy / cut     %s\n' "$(ratio "$m_cut" "$m_texcopy")"
printf '  texcopy / cat     %s\n' "$(ratio "$m_cat" "$m_texcopy")"
