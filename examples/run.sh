#!/usr/bin/env bash
# The toolkit's main job on the shipped example files: builds the programs, then
# carries a code page 866 Russian text through the whole pipeline
#   swconv  (code page 866 -> SW 3.0 input with \UNICODE{0x...} escapes)
#   kbdhost (the escapes on the clipboard -> code page 1251 letters)
#   wmill   (code page 1251 -> Latin, through a transliteration dictionary)
#   texcopy (the result -> output.tex, lines cut to 100 characters)
# and shows what each step made. Everything is written under build/example/.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
cmake --workflow --preset release >/dev/null

bin="$root/build/bin"
work="$root/build/example"
rm -rf "$work"
mkdir -p "$work"
cp examples/* "$work"/
cd "$work"

show() { # show FILE CODEPAGE: print a file on a UTF-8 terminal
    printf -- '--- %s ---\n' "$1"
    if [ -n "${2:-}" ]; then iconv -f "$2" -t UTF-8 "$1"; else cat "$1"; fi
    printf '\n'
}

# swconv: the code page 866 example PRIMER.TXT into SW 3.0 input PRIMERsw.TXT. Its screen
# output goes to a file (on a terminal it would clear the screen at the end); a failure
# report in it is shown.
quiet() { # quiet COMMAND...: run a DOS tool, showing what it said only when it failed
    if "$@" >tool.said; then return 0; else local code=$?; cat tool.said; exit "$code"; fi
}
show PRIMER.TXT CP866
quiet "$bin/swconv" PRIMER.TXT
echo "swconv PRIMER.TXT: each Russian letter became an escape, the marker \\QTP{...} is gone"
echo "(Ё and ё are no letters of the table and stay code page 866 bytes):"
show PRIMERsw.TXT CP866

# kbdhost: the escapes go on the simulated clipboard as text, and holding Ctrl while pressing
# Insert twice makes KBDXLAT put the code page 1251 letters they stand for in their place (all
# text between the escapes is dropped). The report on standard error shows the clipboard before
# and after the conversion.
"$bin/kbdhost" --report --also-format=7 < escaped.txt > letters.txt
show escaped.txt
show letters.txt CP1251

# wmill: the code page 1251 text -> Latin letters, through the shipped
# transliteration dictionary (translit-1251.dic, made from translit-1251.utf8.txt).
wmill_input=sample-1251.txt
"$bin/wmill" "$wmill_input" latin.txt translit-1251.dic
show "$wmill_input" CP1251
show latin.txt CP1251  # letters without an entry (« — ») stay code page 1251 bytes

# texcopy: the last step, the text into output.tex with every line cut to 100 characters.
quiet "$bin/texcopy" PRIMERsw.TXT
echo "texcopy PRIMERsw.TXT: output.tex, every line cut to its first 100 characters:"
show output.tex CP866
