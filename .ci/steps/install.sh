#!/usr/bin/env bash
# The installation stage: the toolkit as a user gets it.
#   0. The DOS programs (build-install-dos/, the dos preset's settings), which the installed tree
#      and the Debian package ship in share/cyrtools/dos/.
#   1. A release build without the tests (build-install/, the release preset's settings),
#      installed into a temporary prefix; with the build folder moved away, each installed
#      program runs on the shipped examples and gives the bytes that the build's own programs
#      gave; then the installed tree is moved whole and runs again.
#   2. kbdhost, started in a folder that holds a planted KBDXLAT.so, does not load it.
#   3. The Debian package: built by CPack, without maintainer scripts, checked by lintian (no
#      errors, no ldconfig call), installed with dpkg -i; the programs run from PATH (wmill with
#      the installed dictionary, kbdhost with no --library), man -w finds every page, and the
#      whole test suite (cmake --workflow --preset test) passes with the package installed and
#      the machine's mandoc.db outdated, so that no test depends on what the machine has
#      installed; dpkg -r leaves no file of the package behind and dpkg -l no trace of it.
#   4. The Windows zip from a 32-bit Windows build (build-install-win32/, the win32 preset's
#      settings without the Wine tests), unpacked into an empty folder: it holds the DOS
#      programs of step 0 and the texts with CR LF line ends, and runs its wmill.exe example
#      under Wine in a fresh prefix.
# Installs what a fresh machine lacks. Every wait is bounded; any failure fails the stage. The
# package is removed, the build folder put back and the scratch folder removed whatever happens.
set -euo pipefail
cd "$(dirname "$0")/../.."
root="$PWD"
exec </dev/null

. .ci/lib/setup.sh
fail() { echo "install stage: $*" >&2; exit 1; }

[ "$(id -u)" -eq 0 ] || fail "installing the Debian package needs root"
installed cyrtools && fail "a cyrtools package is installed already; remove it first (dpkg -r cyrtools)"

need_packages mandoc man-db lintian dpkg-dev file unzip wine wine32:i386 g++-mingw-w64-i686-posix \
    libc6-dev-i386 googletest

started_stage=$SECONDS
scratch="$(mktemp -d)"
build="$root/build-install"
build_away="$scratch/build-moved-away"
package_installed=0
made_manual_database=0
cleanup() {
    local status=$?
    if [ "$package_installed" -eq 1 ]; then
        timeout 120 dpkg -r cyrtools >/dev/null || status=1
    fi
    if [ "$made_manual_database" -eq 1 ]; then
        rm -f /usr/share/man/mandoc.db || status=1
    fi
    [ -d "$build_away" ] && mv "$build_away" "$build"
    if [ -n "${WINEPREFIX:-}" ]; then
        timeout 30 wineserver -k >/dev/null 2>&1 || true
    fi
    rm -rf "$scratch"
    exit "$status"
}
trap cleanup EXIT

# ---- 0. the DOS programs --------------------------------------------------------------------

log "building the DOS programs in build-install-dos/"
dos_build="$root/build-install-dos"
timeout 900 cmake --preset dos -B "$dos_build" >/dev/null
timeout 900 cmake --build "$dos_build" -j4 >/dev/null
for program in SWCONV.COM TEXCOPY.COM; do
    [ -s "$dos_build/bin/$program" ] || fail "the dos build made no $program"
done

# ---- 1. the installed tree ------------------------------------------------------------------

log "building the programs alone (no tests) in build-install/"
timeout 900 cmake --preset release -B "$build" -DCYR_TESTS=OFF -DCYR_DOS_PROGRAMS="$dos_build/bin" \
    >/dev/null
timeout 900 cmake --build "$build" -j4 >/dev/null

# examples BIN-FOLDER OUT-FOLDER [DICTIONARY]: runs each program of BIN-FOLDER on the shipped
# examples, in a fresh OUT-FOLDER, with the run's time and the size of what it writes bounded.
examples() {
    local bin=$1 out=$2 dictionary=${3:-$2/translit-1251.dic}
    mkdir -p "$out"
    cp "$root"/examples/PRIMER.TXT "$root"/examples/escaped.txt "$root"/examples/sample-1251.txt \
       "$root"/examples/translit-1251.dic "$out"/
    # (a subshell tested by || runs without set -e: every step is chained)
    (
        cd "$out" && ulimit -f 20480 &&
        timeout 30 "$bin/swconv" PRIMER.TXT >swconv.said &&
        timeout 30 "$bin/kbdhost" <escaped.txt >letters.txt &&
        timeout 30 "$bin/wmill" sample-1251.txt latin.txt "$dictionary" >wmill.said &&
        timeout 30 "$bin/texcopy" latin.txt >texcopy.said &&
        timeout 30 "$bin/wmill" --version >versions.txt &&
        timeout 30 "$bin/swconv" --version >>versions.txt &&
        timeout 30 "$bin/texcopy" --version >>versions.txt &&
        timeout 30 "$bin/kbdhost" --version >>versions.txt
    ) || fail "a program in $bin failed on the examples"
    rm "$out"/PRIMER.TXT "$out"/escaped.txt "$out"/sample-1251.txt "$out"/translit-1251.dic
}

# same REFERENCE-FOLDER FOLDER: the two runs made the same files with the same bytes (wmill's
# console lines name the dictionary, so they are left out when it differs).
same() {
    diff -r -x wmill.said "$1" "$2" || fail "$2 differs from $1"
}

log "the build's own programs on the examples (the reference)"
examples "$build/bin" "$scratch/reference"
grep -q "S''esh' zhe eshchyo" "$scratch/reference/latin.txt" || fail "wmill did not transliterate"
# The first letter of the example, С, is 0xD1 in code page 1251.
printf '\xd1' | cmp -s - <(head -c 1 "$scratch/reference/letters.txt") || fail "kbdhost did not convert"

log "installing into a temporary prefix, with DESTDIR too"
prefix="$scratch/prefix"
timeout 300 cmake --install "$build" --prefix "$prefix" >/dev/null
DESTDIR="$scratch/destdir" timeout 300 cmake --install "$build" --prefix /opt/cyrtools >/dev/null
[ -x "$scratch/destdir/opt/cyrtools/bin/wmill" ] || fail "DESTDIR was not honoured"
expected_files="bin/kbdhost
bin/swconv
bin/texcopy
bin/wmill
lib/cyrtools/KBDXLAT.def
lib/cyrtools/KBDXLAT.so
lib/cyrtools/libwin16.so
share/cyrtools/dos/SWCONV.COM
share/cyrtools/dos/TEXCOPY.COM
share/cyrtools/translit-1251.dic
share/cyrtools/translit-1251.utf8.txt
share/doc/cyrtools/README.md
share/doc/cyrtools/changelog.gz
share/doc/cyrtools/copyright
share/doc/cyrtools/examples/PRIMER.TXT
share/doc/cyrtools/examples/escaped.txt
share/doc/cyrtools/examples/sample-1251.txt
share/doc/cyrtools/examples/translit-1251.dic
share/doc/cyrtools/examples/translit-1251.utf8.txt
share/doc/cyrtools/user-guide.txt
share/doc/cyrtools/wmill.doc
share/man/man1/kbdhost.1.gz
share/man/man1/swconv.1.gz
share/man/man1/texcopy.1.gz
share/man/man1/wmill.1.gz"
[ "$(cd "$prefix" && find . -type f | sed 's|^\./||' | LC_ALL=C sort)" = "$expected_files" ] ||
    fail "the installed tree is not as expected: $(cd "$prefix" && find . -type f | sort)"
for program in kbdhost; do
    readelf -d "$prefix/bin/$program" | grep -q 'RUNPATH.*\[\$ORIGIN/../lib/cyrtools\]' ||
        fail "$program has no RUNPATH \$ORIGIN/../lib/cyrtools"
done
for program in SWCONV.COM TEXCOPY.COM; do
    cmp "$dos_build/bin/$program" "$prefix/share/cyrtools/dos/$program" ||
        fail "the installed $program is not the dos build's"
done

log "the installed programs on the examples, with the build folder moved away"
mv "$build" "$build_away"
examples "$prefix/bin" "$scratch/installed"
same "$scratch/reference" "$scratch/installed"

log "the installed tree moved whole"
mv "$prefix" "$scratch/moved"
examples "$scratch/moved/bin" "$scratch/moved-run" "$scratch/moved/share/cyrtools/translit-1251.dic"
same "$scratch/reference" "$scratch/moved-run"

# ---- 2. a planted library -------------------------------------------------------------------

log "kbdhost beside a planted KBDXLAT.so in the current folder"
planted="$scratch/planted"
mkdir -p "$planted"
cat >"$scratch/planted.cpp" <<'EOF'
// Ends any process that loads it with status 42, saying so.
#include <unistd.h>
extern "C" {
short LIBMAIN(unsigned short, unsigned short, unsigned short, char*) {
    (void)!write(1, "planted library loaded\n", 23);
    _exit(42);
}
short WEP(short) { return 1; }
void SETHOOKS(unsigned short) {}
void REMOVEHOOKS() {}
}
EOF
timeout 120 "${CXX:-g++}" -shared -fPIC -o "$planted/KBDXLAT.so" "$scratch/planted.cpp"
cp "$root/kbdxlat/kbdxlat.def" "$planted/KBDXLAT.def"
# planted_run KBDHOST: runs it in the planted folder on the example; it must convert it as the
# reference did, and a kbdhost without its own library must fail without loading the planted one.
planted_run() {
    (cd "$planted" && ulimit -f 20480 && timeout 30 "$1" <"$root/examples/escaped.txt" >"$scratch/planted.out")
    cmp -s "$scratch/planted.out" "$scratch/reference/letters.txt" || fail "$1 did not convert beside the planted library"
}
planted_run "$scratch/moved/bin/kbdhost"
status=0
(cd "$planted" && timeout 30 "$planted/../moved/bin/kbdhost" --library=KBDXLAT.so </dev/null >"$scratch/planted.out") || status=$?
[ "$status" -eq 42 ] || fail "kbdhost --library=KBDXLAT.so did not load exactly the file named (exit $status)"
mkdir -p "$scratch/alone/bin" "$scratch/alone/lib/cyrtools"
cp "$scratch/moved/bin/kbdhost" "$scratch/alone/bin/"
cp "$scratch/moved/lib/cyrtools/libwin16.so" "$scratch/alone/lib/cyrtools/"
status=0
(cd "$planted" && timeout 30 "$scratch/alone/bin/kbdhost" <"$root/examples/escaped.txt" >"$scratch/planted.out" 2>"$scratch/planted.err") || status=$?
[ "$status" -eq 1 ] && grep -q "cannot load KBDXLAT.so" "$scratch/planted.err" ||
    fail "kbdhost without its library: exit $status, $(cat "$scratch/planted.out" "$scratch/planted.err")"

# ---- 3. the Debian package --------------------------------------------------------------------

log "building the Debian package"
mv "$build_away" "$build"
(cd "$build" && timeout 300 cpack -G DEB >/dev/null)
deb=$(ls "$build"/cyrtools_*.deb)
dpkg-deb -f "$deb" Package Version Section Depends
version=$(sed -n 's/^wmill (cyrtools) //p' "$scratch/reference/versions.txt")
[ "$(dpkg-deb -f "$deb" Package)" = cyrtools ] && [ "$(dpkg-deb -f "$deb" Section)" = utils ] &&
    [ "$(dpkg-deb -f "$deb" Version)" = "$version" ] && [ -n "$(dpkg-deb -f "$deb" Depends)" ] ||
    fail "the package's control fields are not as the build says (version $version)"
# Private libraries found through RUNPATH need no ldconfig, and a package with a postrm would
# stay in dpkg's state "rc" after dpkg -r: the package has no maintainer script at all.
control_files=$(dpkg-deb --ctrl-tarfile "$deb" | tar -t | sed 's|^\./||' | grep -v '^$' | LC_ALL=C sort | tr '\n' ' ')
[ "$control_files" = "control md5sums " ] || fail "the package's control archive holds: $control_files"
for program in SWCONV.COM TEXCOPY.COM; do
    dpkg-deb --fsys-tarfile "$deb" | tar -xO "./usr/share/cyrtools/dos/$program" |
        cmp - "$dos_build/bin/$program" || fail "the package's $program is not the dos build's"
done
log "lintian"
timeout 300 lintian --fail-on error --tag-display-limit 0 "$deb" >"$scratch/lintian.said" 2>&1 ||
    { cat "$scratch/lintian.said"; fail "lintian found errors"; }
grep -v '^running with root privileges' "$scratch/lintian.said" || true
! grep -q 'ldconfig' "$scratch/lintian.said" || fail "lintian reports an ldconfig call"

# The machine's manual database, as mandoc's makewhatis keeps it, is made now when there is
# none, so that it is outdated once the package is installed: the test suite below must pass
# with it (the manual pages' lint reads no installed database). It is removed again at the end.
if [ ! -e /usr/share/man/mandoc.db ]; then
    made_manual_database=1
    timeout 300 makewhatis /usr/share/man || fail "makewhatis /usr/share/man failed"
fi

log "dpkg -i"
package_installed=1
# A machine that leaves manual pages and documents out of every package gets these back.
timeout 120 dpkg --path-include='/usr/share/man/man1/*' --path-include='/usr/share/doc/cyrtools/*' \
    -i "$deb" >/dev/null
package_files=$(dpkg -L cyrtools)
from_path="$scratch/from-path"
mkdir -p "$from_path"
for program in wmill swconv texcopy kbdhost; do
    [ "$(command -v "$program")" = "/usr/bin/$program" ] || fail "$program is not /usr/bin/$program on PATH"
    timeout 30 man -w "$program" | grep -qx "/usr/share/man/man1/$program.1.gz" ||
        fail "man -w $program does not find its page"
done
(
    cd "$from_path" && ulimit -f 20480 &&
    cp /usr/share/doc/cyrtools/examples/sample-1251.txt /usr/share/doc/cyrtools/examples/PRIMER.TXT \
       /usr/share/doc/cyrtools/examples/escaped.txt . &&
    timeout 30 wmill sample-1251.txt latin.txt /usr/share/cyrtools/translit-1251.dic >/dev/null &&
    timeout 30 swconv PRIMER.TXT >/dev/null &&
    timeout 30 kbdhost <escaped.txt >letters.txt &&
    timeout 30 texcopy latin.txt >/dev/null
) || fail "a program from PATH failed"
for file in latin.txt PRIMERsw.TXT letters.txt output.tex; do
    cmp "$from_path/$file" "$scratch/reference/$file" || fail "$file from the package differs"
done
(cd "$planted" && timeout 30 kbdhost <"$root/examples/escaped.txt" >"$scratch/planted.out")
cmp -s "$scratch/planted.out" "$scratch/reference/letters.txt" || fail "the packaged kbdhost took the planted library"
[ -s /usr/share/doc/cyrtools/user-guide.txt ] || fail "the package has no user guide"

log "the whole test suite with the package installed"
# The programs and pages the package put on PATH and in the manual tree must not be what any
# test finds: each test uses the build tree and the source tree alone.
(cd "$root" && timeout 3600 cmake --workflow --preset test) || fail "the test suite failed with the package installed"

log "dpkg -r"
timeout 120 dpkg -r cyrtools >/dev/null
package_installed=0
left=$(while IFS= read -r path; do
    [ -f "$path" ] || [ -L "$path" ] && echo "$path"
    case "$path" in /usr/lib/cyrtools|/usr/share/cyrtools|/usr/share/doc/cyrtools*) [ -e "$path" ] && echo "$path";; esac
done <<<"$package_files" | sort -u)
[ -z "$left" ] || fail "dpkg -r left: $left"
installed cyrtools && fail "cyrtools is still installed"
# Not even in state "rc" (config-files): dpkg -l no longer knows the package.
if dpkg -l cyrtools >"$scratch/dpkg-l.said" 2>&1; then
    fail "dpkg -l cyrtools after dpkg -r: $(cat "$scratch/dpkg-l.said")"
fi

# ---- 4. the Windows zip -----------------------------------------------------------------------

log "building the 32-bit Windows programs alone and their zip"
timeout 900 cmake --preset win32 -B "$root/build-install-win32" -DCYR_WINE_TESTS=OFF \
    -DCYR_DOS_PROGRAMS="$dos_build/bin" >/dev/null
timeout 900 cmake --build "$root/build-install-win32" -j4 >/dev/null
(cd "$root/build-install-win32" && timeout 300 cpack -G ZIP >/dev/null)
zip=$(ls "$root"/build-install-win32/cyrtools-*-win32.zip)
unpacked="$scratch/zip"
mkdir -p "$unpacked"
timeout 60 unzip -q "$zip" -d "$unpacked"
top=$(ls "$unpacked")
listing=$(cd "$unpacked/$top" && find . -type f | sed 's|^\./||' | LC_ALL=C sort)
expected_zip="KBDXLAT.dll
README.txt
dos/SWCONV.COM
dos/TEXCOPY.COM
examples/PRIMER.TXT
examples/escaped.txt
examples/sample-1251.txt
kbdhost.exe
kbdtray.exe
swconv.exe
texcopy.exe
translit-1251.dic
translit-1251.utf8.txt
user-guide.txt
wmill.doc
wmill.exe"
[ "$listing" = "$expected_zip" ] || fail "the zip holds: $listing"
for text in README.txt wmill.doc user-guide.txt; do
    # Every LF follows a CR: no LF is left once the CR LF pairs are taken out.
    [ "$(sed 's/\r$//' "$unpacked/$top/$text" | wc -l)" -eq "$(grep -c $'\r$' "$unpacked/$top/$text")" ] ||
        fail "$text has a line that does not end in CR LF"
done
for program in SWCONV.COM TEXCOPY.COM; do
    cmp "$dos_build/bin/$program" "$unpacked/$top/dos/$program" || fail "the zip's $program is not the dos build's"
done

log "wmill.exe from the zip under Wine, in a fresh prefix"
export WINEPREFIX="$scratch/wine"
started=$SECONDS
timeout 400 "$root/cmake/wine-run.sh" win32 "$WINEPREFIX" --prepare
printf 'prefix ready after %d s\n' $((SECONDS - started))
(
    cd "$unpacked/$top" && ulimit -f 20480 &&
    timeout 120 "$root/cmake/wine-run.sh" win32 "$WINEPREFIX" wmill.exe 'examples\sample-1251.txt' latin.txt \
        translit-1251.dic >wmill.said
) || fail "wmill.exe failed: $(cat "$unpacked/$top/wmill.said")"
cmp "$unpacked/$top/latin.txt" "$scratch/reference/latin.txt" || fail "wmill.exe gave other bytes"
grep -q $'^Translating examples\\\\sample-1251.txt to latin.txt... done.\r$' "$unpacked/$top/wmill.said" ||
    fail "wmill.exe said: $(cat "$unpacked/$top/wmill.said")"
timeout 60 wineserver -w

printf '\ninstall stage passed in %d s\n' $((SECONDS - started_stage))
