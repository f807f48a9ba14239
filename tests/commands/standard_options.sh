#!/usr/bin/env bash
# standard_options.sh BIN-FOLDER VERSION: runs each program of BIN-FOLDER with --help and
# --version alone (usage or version on standard output, exit 0, nothing on standard error) and
# with the same words in other command lines, which work as they always did. Each run is bounded
# in time and in the size of the files it may write; the scratch folder is removed at the end.
set -uo pipefail
bin=$1
version=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch" || exit 1
ulimit -f 1024  # 512 KiB in 512-byte blocks for any file a program writes
failures=0

cr=$'\r'
# The expected standard output of each question, by program.
declare -A help=(
    [wmill]=$'Usage: WMill filename outfname dictname [r]\nSee wmill.doc for details\n'
    [swconv]="Usage: swconv FILE.TXT (converts it into FILEsw.TXT)$cr"$'\n'
    [texcopy]="Usage: texcopy [FILE] (copies FILE, or standard input, into output.tex)$cr"$'\n'
)
declare -A versionEnd=([wmill]=$'\n' [swconv]="$cr"$'\n' [texcopy]="$cr"$'\n' [kbdhost]=$'\n')

# run PROGRAM ARGUMENT...: runs it in the scratch folder with an empty standard input; sets
# status, out and err.
run() {
    local program=$1
    shift
    timeout 20 "$bin/$program" "$@" </dev/null >"$scratch/.out" 2>"$scratch/.err"
    status=$?
    out=$(cat "$scratch/.out"; printf x)
    out=${out%x}
    err=$(cat "$scratch/.err")
}

fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

# expect WHAT STATUS OUT [ERR]: checks the last run.
expect() {
    local what=$1 wantStatus=$2 wantOut=$3 wantErr=${4:-}
    [ "$status" = "$wantStatus" ] || fail "$what: exit $status, not $wantStatus"
    [ "$out" = "$wantOut" ] || fail "$what: standard output $(printf %q "$out"), not $(printf %q "$wantOut")"
    [ "$err" = "$wantErr" ] || fail "$what: standard error $(printf %q "$err")"
}

for program in wmill swconv texcopy kbdhost; do
    run "$program" --version
    expect "$program --version" 0 "$program (cyrtools) $version${versionEnd[$program]}"
    run "$program" --help
    if [ "$program" = kbdhost ]; then
        [ "$status" = 0 ] && [ "${out%%$'\n'*}" = "Usage: kbdhost [OPTION]... < INPUT > OUTPUT" ] &&
            [ -z "$err" ] || fail "kbdhost --help: exit $status, output $(printf %q "${out:0:80}")"
    else
        expect "$program --help" 0 "${help[$program]}"
    fi
    [ -z "$(ls -A "$scratch" | grep -v '^\.')" ] || fail "$program asked a question and wrote a file"
done

# An answer that cannot be written is no success: 1 for wmill and kbdhost, DOS error 101 (a
# short write) for the DOS tools.
declare -A fullStatus=([wmill]=1 [swconv]=101 [texcopy]=101 [kbdhost]=1)
if [ -w /dev/full ]; then
    for program in wmill swconv texcopy kbdhost; do
        for question in --help --version; do
            status=0
            timeout 20 "$bin/$program" "$question" </dev/null >/dev/full 2>/dev/null || status=$?
            [ "$status" = "${fullStatus[$program]}" ] ||
                fail "$program $question on a full disk: exit $status, not ${fullStatus[$program]}"
        done
    done
fi

# The same words among other arguments, or a file of that name.
printf 'colour\r\n' >./--help
printf 'colour color\n' >dict.txt

run wmill --help x
expect "wmill --help x" 1 $'Wordmill 0.01 Alpha\nWritten by the cyrtools developers\n\n'"${help[wmill]}"
run wmill ./--help out.txt dict.txt
[ "$status" = 0 ] && [ "$(cat out.txt)" = "color$cr" ] || fail "wmill ./--help: exit $status"

run texcopy ./--help
[ "$status" = 0 ] && [ "$(cat output.tex)" = "colour${cr}" ] || fail "texcopy ./--help: exit $status"
run texcopy --version x
expect "texcopy --version x" 2 "Runtime error 002 at 0000:0042.$cr"$'\n' \
    "texcopy: cannot open \"--version\": no such file (error 2)$cr"
# On POSIX "/?" is a name like any other, not a question.
run texcopy '/?'
expect "texcopy /?" 2 "Runtime error 002 at 0000:0042.$cr"$'\n' \
    "texcopy: cannot open \"/?\": no such file (error 2)$cr"

run swconv ./--help  # the folder part is kept, the name gets its "sw"
[ "$status" = 0 ] && [ -f ./--helpsw ] || fail "swconv ./--help: exit $status, no ./--helpsw"
rm -f ./--helpsw
run swconv --help -  # the first argument names the file; the second is ignored
[ "$status" = 0 ] && [ -f ./--helpsw ] || fail "swconv --help -: exit $status, no --helpsw"

run kbdhost --version --report
[ "$status" = 2 ] && [ -z "$out" ] || fail "kbdhost --version --report: exit $status"

if [ "$failures" -ne 0 ]; then
    echo "$failures failure(s)"
    exit 1
fi
echo "every program answered --help and --version alone, and only alone"
